#include "takeFormat.h"

#include <QRegularExpression>
#include <QStringList>

#include <limits>

namespace {

// The name is built as a list of pieces: text of the format and each value put in for a token
// are pieces of their own. A token is only ever found inside one piece, so text joined around a
// value (as in "{id%37{id}73}" or "{take%{name}3}") never forms a new token, while a token held
// by the shot name or tag itself is still expanded by the later steps.
class NamePieces
{
public:
    explicit NamePieces(const QString &formatting) : m_pieces{formatting} {}

    bool contains(QStringView token) const
    {
        for (const QString &piece : m_pieces) {
            if (piece.contains(token))
                return true;
        }
        return false;
    }

    // Replaces every occurrence of token by value, piece by piece; the value becomes a piece.
    // The name stops growing at TakeFormat::kMaxNameLength characters: a shot name holding
    // thousands of "{tag}" with a long tag must not build gigabytes.
    void replace(QStringView token, QStringView value)
    {
        QStringList out;
        qsizetype room = TakeFormat::kMaxNameLength;
        const auto append = [&out, &room](QStringView text) {
            if (room <= 0 || text.isEmpty())
                return;
            const QStringView kept = text.left(room);
            out.append(kept.toString());
            room -= kept.size();
        };
        for (const QString &piece : std::as_const(m_pieces)) {
            qsizetype from = 0;
            for (qsizetype at = piece.indexOf(token); at >= 0 && room > 0; at = piece.indexOf(token, from)) {
                append(QStringView(piece).mid(from, at - from));
                append(value);
                from = at + token.size();
            }
            append(QStringView(piece).mid(from));
            if (room <= 0)
                break;
        }
        m_pieces = std::move(out);
    }

    // The first match of the expression that lies inside one piece.
    QRegularExpressionMatch firstMatch(const QRegularExpression &expression) const
    {
        for (const QString &piece : m_pieces) {
            QRegularExpressionMatch match = expression.match(piece);
            if (match.hasMatch())
                return match;
        }
        return QRegularExpressionMatch();
    }

    QString joined() const { return m_pieces.join(QString()); }

private:
    QStringList m_pieces;
};

// The padding of "{take%N}": N digits, any number of them; larger widths act as the bound.
int paddingWidth(QStringView digits)
{
    int width = 0;
    for (const QChar digit : digits) {
        width = width * 10 + (digit.unicode() - u'0');
        if (width >= TakeFormat::kMaxPadding)
            return TakeFormat::kMaxPadding;
    }
    return width;
}

// Replaces every occurrence of the first padded token found (e.g. "{take%3}") by the number
// with at least that many digits. A second token of the same kind with another width is left
// as written. Returns whether a token was found.
bool replacePaddedToken(NamePieces &name, const QRegularExpression &token, int number)
{
    const QRegularExpressionMatch match = name.firstMatch(token);
    if (!match.hasMatch())
        return false;
    const int width = paddingWidth(match.capturedView(1));
    name.replace(match.capturedView(0), QStringLiteral("%1").arg(number, width, 10, QChar(u'0')));
    return true;
}

} // namespace

int TakeFormat::nextNumber(int number)
{
    return number == std::numeric_limits<int>::max() ? number : number + 1;
}

TakeFormat::TakeFormat(const TakeFormat &other)
    : m_usesId(other.m_usesId)
    , m_usesTake(other.m_usesTake)
    , m_usesName(other.m_usesName)
    , m_usesTag(other.m_usesTag)
    , m_shotName(other.m_shotName)
    , m_shotTag(other.m_shotTag)
    , m_idNumber(other.m_idNumber)
    , m_idValid(other.m_idValid)
    , m_takeNumber(other.m_takeNumber)
    , m_takeValid(other.m_takeValid)
    , m_formatting(other.m_formatting)
{
}

TakeFormat &TakeFormat::operator=(const TakeFormat &other)
{
    m_usesId = other.m_usesId;
    m_usesTake = other.m_usesTake;
    m_usesName = other.m_usesName;
    m_usesTag = other.m_usesTag;
    m_shotName = other.m_shotName;
    m_shotTag = other.m_shotTag;
    m_idNumber = other.m_idNumber;
    m_idValid = other.m_idValid;
    m_takeNumber = other.m_takeNumber;
    m_takeValid = other.m_takeValid;
    m_takeName.clear();
    m_formatting = other.m_formatting;
    return *this;
}

void TakeFormat::setFormatting(const QString &formatting)
{
    m_formatting = formatting;
    generate();
}

void TakeFormat::setShotName(const QString &shotName)
{
    m_shotName = shotName;
    generate();
}

void TakeFormat::setShotTag(const QString &shotTag)
{
    m_shotTag = shotTag;
    generate();
}

bool TakeFormat::setTakeNumber(const QString &text)
{
    m_takeValid = false;
    if (text.isEmpty())
        return false;
    m_takeNumber = text.toInt(&m_takeValid);
    generate();
    return m_takeValid;
}

bool TakeFormat::setIdNumber(const QString &text)
{
    m_idValid = false;
    if (text.isEmpty())
        return false;
    m_idNumber = text.toInt(&m_idValid);
    generate();
    return m_idValid;
}

bool TakeFormat::increment()
{
    const QString before = m_takeName;
    if (m_takeValid && m_usesTake)
        m_takeNumber = nextNumber(m_takeNumber);
    if (m_idValid && m_usesId)
        m_idNumber = nextNumber(m_idNumber);
    generate();
    return m_takeName != before;
}

// The order of the steps is part of the format's meaning: a shot name or tag that holds a
// token itself is expanded by the steps that follow.
void TakeFormat::generate()
{
    static const QRegularExpression paddedTake(QStringLiteral("\\{take%([0-9]+)\\}"));
    static const QRegularExpression paddedId(QStringLiteral("\\{id%([0-9]+)\\}"));
    static const QString idToken = QStringLiteral("{id}");
    static const QString takeToken = QStringLiteral("{take}");
    static const QString nameToken = QStringLiteral("{name}");
    static const QString tagToken = QStringLiteral("{tag}");

    NamePieces name(m_formatting);
    m_usesId = false;
    m_usesTake = false;
    m_usesName = false;
    m_usesTag = false;

    if (name.contains(idToken)) {
        name.replace(idToken, QString::number(m_idNumber));
        m_usesId = true;
    }
    if (name.contains(takeToken)) {
        name.replace(takeToken, QString::number(m_takeNumber));
        m_usesTake = true;
    }
    if (name.contains(nameToken)) {
        name.replace(nameToken, m_shotName);
        m_usesName = true;
    }
    if (name.contains(tagToken)) {
        name.replace(tagToken, m_shotTag);
        m_usesTag = true;
    }
    if (replacePaddedToken(name, paddedTake, m_takeNumber))
        m_usesTake = true;
    if (replacePaddedToken(name, paddedId, m_idNumber))
        m_usesId = true;

    m_takeName = name.joined().left(kMaxNameLength);
}
