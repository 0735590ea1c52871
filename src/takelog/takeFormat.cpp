#include "takeFormat.h"

#include <QRegularExpression>

namespace {

// Replaces every occurrence of the first padded token found (e.g. "{take%3}") by the number
// with at least that many digits. A second token of the same kind with another width is left
// as written. Returns whether a token was found.
bool replacePaddedToken(QString &name, const QRegularExpression &token, int number)
{
    const QRegularExpressionMatch match = token.match(name);
    if (!match.hasMatch())
        return false;
    const int width = match.captured(1).toInt();
    name.replace(match.captured(0), QStringLiteral("%1").arg(number, width, 10, QChar(u'0')));
    return true;
}

} // namespace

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
        ++m_takeNumber;
    if (m_idValid && m_usesId)
        ++m_idNumber;
    generate();
    return m_takeName != before;
}

// The order of the steps is part of the format's meaning: a shot name or tag that holds a
// token itself is expanded by the padded-token steps that follow.
void TakeFormat::generate()
{
    static const QRegularExpression paddedTake(QStringLiteral("\\{take%([0-9]+)\\}"));
    static const QRegularExpression paddedId(QStringLiteral("\\{id%([0-9]+)\\}"));
    static const QString idToken = QStringLiteral("{id}");
    static const QString takeToken = QStringLiteral("{take}");
    static const QString nameToken = QStringLiteral("{name}");
    static const QString tagToken = QStringLiteral("{tag}");

    QString name = m_formatting;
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

    m_takeName = name;
}
