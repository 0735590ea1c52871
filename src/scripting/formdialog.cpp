/*
 * Turns a JSON form description into a dialog and reads the operator's answers back as JSON. parse
 * checks the whole description first and stops at the first bad field with its reason in error.
 * The Description it yields keeps the fields in their JSON order. The constructor builds one
 * editor per field in that order and keeps it in m_editors; values and updateOkButton find a
 * field's editor by index and cast it to the widget type its FieldType was built with. Tables are
 * shown only and add nothing to values, and the OK button stays disabled while a required text or
 * password field holds only blanks.
 */
#include "formdialog.h"

#include "dialogstyle.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QHeaderView>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Floats are edited with three decimals; without a given range they are limited to plus or minus
// kFloatLimit.
constexpr int kFloatDecimals = 3;
// Wide enough for an address or a path without scrolling.
constexpr int kMinimumWidth = 440;
constexpr double kFloatLimit = 1e12;
// A table shows about ten rows before it scrolls.
constexpr int kTableMinimumHeight = 260;
constexpr int kTableMaximumWidth = 1100;

// Type names must match exactly, case included; any other name makes the field invalid.
std::optional<FormDialog::FieldType> typeFromName(const QString &name)
{
    using T = FormDialog::FieldType;
    if (name == QLatin1String("text"))
        return T::Text;
    if (name == QLatin1String("password"))
        return T::Password;
    if (name == QLatin1String("int"))
        return T::Int;
    if (name == QLatin1String("float"))
        return T::Float;
    if (name == QLatin1String("bool"))
        return T::Bool;
    if (name == QLatin1String("choice"))
        return T::Choice;
    if (name == QLatin1String("table"))
        return T::Table;
    return std::nullopt;
}

// Turns a JSON scalar into display text. Whole numbers below 1e15 in size print without a
// fraction, so 3.0 gives "3" and 2.5 gives "2.5". True and false give their words; null, arrays
// and objects give an empty text.
QString textOf(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble()) {
        const double number = value.toDouble();
        return number == std::floor(number) && std::abs(number) < 1e15 ? QString::number(qint64(number))
                                                                       : QString::number(number);
    }
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return {};
}

// Returns false so a caller can record the reason and return in one statement; error may be null
// when no reason is wanted.
bool fail(QString *error, const QString &reason)
{
    if (error)
        *error = reason;
    return false;
}

bool parseField(const QJsonValue &entry, int index, FormDialog::Field *field, QString *error)
{
    if (!entry.isObject())
        return fail(error, QStringLiteral("field %1 is not an object").arg(index));
    const QJsonObject object = entry.toObject();
    // A missing or non-string name reads as empty and is rejected.
    field->name = object.value(QLatin1String("name")).toString();
    if (field->name.isEmpty())
        return fail(error, QStringLiteral("field %1 has no name").arg(index));
    const QString typeName = object.value(QLatin1String("type")).toString();
    const auto type = typeFromName(typeName);
    if (!type)
        return fail(error, QStringLiteral("field \"%1\" has an unknown type \"%2\"").arg(field->name, typeName));
    field->type = *type;
    // The label falls back to the name.
    field->label = object.value(QLatin1String("label")).toString(field->name);
    // "value" takes precedence over "default" when both are present.
    field->value = object.contains(QLatin1String("value")) ? object.value(QLatin1String("value"))
                                                            : object.value(QLatin1String("default"));
    field->help = object.value(QLatin1String("help")).toString();
    field->required = object.value(QLatin1String("required")).toBool(false);
    // Either bound alone turns the range on, and the other bound takes the widest value for the
    // type. An int field with only "maximum": 10 gets INT_MIN to 10; a float field with only
    // "minimum": 0 gets 0 to 1e12.
    if (object.contains(QLatin1String("minimum")) || object.contains(QLatin1String("maximum"))) {
        field->hasRange = true;
        const bool isInt = field->type == FormDialog::FieldType::Int;
        field->minimum = object.value(QLatin1String("minimum")).toDouble(isInt ? INT_MIN : -kFloatLimit);
        field->maximum = object.value(QLatin1String("maximum")).toDouble(isInt ? INT_MAX : kFloatLimit);
        if (field->minimum > field->maximum)
            return fail(error, QStringLiteral("field \"%1\" has a minimum above its maximum").arg(field->name));
    }
    if (field->type == FormDialog::FieldType::Choice) {
        const QJsonArray choices = object.value(QLatin1String("choices")).toArray();
        for (const QJsonValue &choice : choices) {
            // A choice is either a [value, label] pair or a single text or number used as both.
            // ["a", "Alpha"] shows Alpha and returns "a", while 5 gives "5" and "5". Booleans,
            // objects and arrays of other sizes are rejected.
            if (choice.isArray() && choice.toArray().size() == 2) {
                const QJsonArray pair = choice.toArray();
                field->choices.append({textOf(pair.at(0)), textOf(pair.at(1))});
            } else if (choice.isString() || choice.isDouble()) {
                field->choices.append({textOf(choice), textOf(choice)});
            } else {
                return fail(error, QStringLiteral("field \"%1\" has a choice that is neither a text nor a "
                                                  "[value, label] pair").arg(field->name));
            }
        }
        // A missing or non-array "choices" yields no entries and fails here.
        if (field->choices.isEmpty())
            return fail(error, QStringLiteral("field \"%1\" offers no choices").arg(field->name));
    }
    if (field->type == FormDialog::FieldType::Table) {
        // Column titles go through textOf, so numbers become text and other kinds give empty
        // titles.
        for (const QJsonValue &column : object.value(QLatin1String("columns")).toArray())
            field->columns.append(textOf(column));
        if (field->columns.isEmpty())
            return fail(error, QStringLiteral("table \"%1\" has no columns").arg(field->name));
        // Rows must be arrays, but their length is not checked against the columns; the
        // constructor drops cells past the last column and leaves missing ones blank.
        for (const QJsonValue &row : object.value(QLatin1String("rows")).toArray()) {
            if (!row.isArray())
                return fail(error, QStringLiteral("table \"%1\" has a row that is not an array").arg(field->name));
            QStringList cells;
            for (const QJsonValue &cell : row.toArray())
                cells.append(textOf(cell));
            field->rows.append(cells);
        }
    }
    return true;
}

} // namespace

std::optional<FormDialog::Description> FormDialog::parse(const QByteArray &json, QString *error)
{
    // Checks run in order: valid JSON, an object at the root, then each field. The first failure
    // returns nullopt with its reason in error.
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        fail(error, QStringLiteral("the form description is not JSON: %1").arg(parseError.errorString()));
        return std::nullopt;
    }
    if (!document.isObject()) {
        fail(error, QStringLiteral("the form description is not a JSON object"));
        return std::nullopt;
    }
    const QJsonObject root = document.object();
    Description description;
    description.title = root.value(QLatin1String("title")).toString();
    description.text = root.value(QLatin1String("text")).toString();
    const QJsonValue fields = root.value(QLatin1String("fields"));
    // A missing "fields" gives a form with no fields; a "fields" that is present but not an array,
    // null included, is an error.
    if (!fields.isArray() && !fields.isUndefined()) {
        fail(error, QStringLiteral("\"fields\" is not an array"));
        return std::nullopt;
    }
    QStringList names;
    const QJsonArray entries = fields.toArray();
    for (int i = 0; i < entries.size(); ++i) {
        Field field;
        if (!parseField(entries.at(i), i, &field, error))
            return std::nullopt;
        // Names must be unique because they key the result of values() and name the editors.
        if (names.contains(field.name)) {
            fail(error, QStringLiteral("two fields are named \"%1\"").arg(field.name));
            return std::nullopt;
        }
        names.append(field.name);
        description.fields.append(field);
    }
    return description;
}

FormDialog::FormDialog(const Description &description, QWidget *parent)
    : QDialog(parent)
    , m_description(description)
{
    setWindowTitle(description.title);
    setMinimumWidth(kMinimumWidth);
    // The program's dialog look: the form opens over the dark window.
    setStyleSheet(QLatin1String(DialogStyle::kSheet));
    auto *layout = new QVBoxLayout(this);
    if (!description.text.isEmpty()) {
        auto *text = new QLabel(description.text, this);
        text->setObjectName(QStringLiteral("formText"));
        text->setWordWrap(true);
        // Plain text format keeps markup in the description from being rendered.
        text->setTextFormat(Qt::PlainText);
        layout->addWidget(text);
    }
    auto *form = new QFormLayout();
    layout->addLayout(form);

    // Editors are created in field order and appended to m_editors below; values() and
    // updateOkButton rely on index i matching in both lists.
    for (const Field &field : std::as_const(m_description.fields)) {
        QWidget *editor = nullptr;
        switch (field.type) {
        case FieldType::Text:
        case FieldType::Password: {
            auto *line = new QLineEdit(textOf(field.value), this);
            if (field.type == FieldType::Password)
                line->setEchoMode(QLineEdit::Password);
            // Only text and password fields can be required, so only their edits need to recheck
            // the OK button.
            connect(line, &QLineEdit::textChanged, this, &FormDialog::updateOkButton);
            editor = line;
            break;
        }
        case FieldType::Int: {
            auto *spin = new QSpinBox(this);
            // Without a range the full int range is allowed. setValue clamps to the range, and a
            // value that is not a whole number gives 0.
            spin->setRange(field.hasRange ? int(field.minimum) : INT_MIN, field.hasRange ? int(field.maximum) : INT_MAX);
            spin->setValue(field.value.toInt(0));
            editor = spin;
            break;
        }
        case FieldType::Float: {
            auto *spin = new QDoubleSpinBox(this);
            spin->setDecimals(kFloatDecimals);
            // Without a range, floats go from -1e12 to 1e12; a non-numeric value gives 0.
            spin->setRange(field.hasRange ? field.minimum : -kFloatLimit, field.hasRange ? field.maximum : kFloatLimit);
            spin->setValue(field.value.toDouble(0));
            editor = spin;
            break;
        }
        case FieldType::Bool: {
            auto *check = new QCheckBox(this);
            // A string checks the box only when it is exactly "true". Other values go through
            // QVariant, so a nonzero number checks the box and null leaves it clear.
            check->setChecked(field.value.isString() ? field.value.toString() == QLatin1String("true")
                                                     : field.value.toVariant().toBool());
            editor = check;
            break;
        }
        case FieldType::Choice: {
            auto *combo = new QComboBox(this);
            for (const auto &[value, label] : field.choices)
                combo->addItem(label, value);
            // The box shows labels and stores values. The initial value is matched against the
            // values as text, so 2 selects the choice with value "2"; with no match the first
            // choice is shown.
            const int current = combo->findData(textOf(field.value));
            combo->setCurrentIndex(current >= 0 ? current : 0);
            editor = combo;
            break;
        }
        case FieldType::Table: {
            auto *table = new QTableWidget(int(field.rows.size()), int(field.columns.size()), this);
            table->setHorizontalHeaderLabels(field.columns);
            table->setEditTriggers(QAbstractItemView::NoEditTriggers);
            table->setSelectionBehavior(QAbstractItemView::SelectRows);
            table->verticalHeader()->hide();
            for (int row = 0; row < field.rows.size(); ++row) {
                const QStringList &cells = field.rows.at(row);
                // Cells past the column count are dropped, and short rows leave their last cells
                // empty.
                for (int column = 0; column < cells.size() && column < field.columns.size(); ++column)
                    table->setItem(row, column, new QTableWidgetItem(cells.at(column)));
            }
            // Rows of one line; the column with the longest texts (a path, as a rule) takes the
            // room left, and the list is wide enough for every text (up to a screen's width).
            table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 8);
            // Example: columns 120, 300 and 80 wide, with a 1-pixel frame and a 15-pixel scroll
            // bar, give 2 + 15 + 500 = 517 as the minimum width, and column 1 stretches. Ties keep
            // the earlier column.
            table->resizeColumnsToContents();
            int widest = 0;
            int contents = 2 * table->frameWidth() + table->verticalScrollBar()->sizeHint().width();
            for (int column = 0; column < table->columnCount(); ++column) {
                contents += table->columnWidth(column);
                if (table->columnWidth(column) > table->columnWidth(widest))
                    widest = column;
            }
            table->horizontalHeader()->setStretchLastSection(false);
            if (table->columnCount() > 0)
                table->horizontalHeader()->setSectionResizeMode(widest, QHeaderView::Stretch);
            // The cap keeps a table of long texts from asking for more than 1100 pixels of width.
            table->setMinimumWidth(std::min(contents, kTableMaximumWidth));
            table->setMinimumHeight(kTableMinimumHeight);
            // Read only: the first field the operator can change has the focus, not a cell.
            table->setFocusPolicy(Qt::ClickFocus);
            editor = table;
            break;
        }
        }
        // The field name becomes the editor's object name, so each editor can be found by it.
        editor->setObjectName(field.name);
        if (!field.help.isEmpty())
            editor->setToolTip(field.help);
        auto *label = new QLabel(field.label, this);
        label->setTextFormat(Qt::PlainText);
        // The buddy lets the label's mnemonic move focus to the editor.
        label->setBuddy(editor);
        if (field.type == FieldType::Table) {
            // A list needs the whole width: its title above it.
            form->addRow(label);
            form->addRow(editor);
        } else {
            form->addRow(label, editor);
        }
        m_editors.append(editor);
    }

    // Help also appears as tool tips; here each field's help is listed once more under the form,
    // greyed by being disabled.
    QStringList help;
    for (const Field &field : std::as_const(m_description.fields)) {
        if (!field.help.isEmpty())
            help << QStringLiteral("%1: %2").arg(field.label, field.help);
    }
    if (!help.isEmpty()) {
        auto *helpText = new QLabel(help.join(QLatin1Char('\n')), this);
        helpText->setObjectName(QStringLiteral("formHelp"));
        helpText->setWordWrap(true);
        helpText->setTextFormat(Qt::PlainText);
        helpText->setEnabled(false);
        layout->addWidget(helpText);
    }

    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(m_buttons);
    // Run once now because the initial values may already fill, or leave empty, the required
    // fields.
    updateOkButton();
}

QJsonObject FormDialog::values() const
{
    QJsonObject values;
    for (int i = 0; i < m_description.fields.size(); ++i) {
        const Field &field = m_description.fields.at(i);
        QWidget *editor = m_editors.at(i);
        switch (field.type) {
        case FieldType::Text:
        case FieldType::Password:
            // The casts match the widget types the constructor built for each FieldType.
            values.insert(field.name, static_cast<QLineEdit *>(editor)->text());
            break;
        case FieldType::Int:
            values.insert(field.name, static_cast<QSpinBox *>(editor)->value());
            break;
        case FieldType::Float:
            values.insert(field.name, static_cast<QDoubleSpinBox *>(editor)->value());
            break;
        case FieldType::Bool:
            values.insert(field.name, static_cast<QCheckBox *>(editor)->isChecked());
            break;
        case FieldType::Choice:
            // A choice returns its value, not the label shown.
            values.insert(field.name, static_cast<QComboBox *>(editor)->currentData().toString());
            break;
        // Tables are shown only and give nothing back.
        case FieldType::Table:
            break;
        }
    }
    return values;
}

void FormDialog::updateOkButton()
{
    bool complete = true;
    for (int i = 0; i < m_description.fields.size(); ++i) {
        const Field &field = m_description.fields.at(i);
        // Whitespace-only text counts as empty; a required flag on other field types has no effect
        // here.
        if (field.required && (field.type == FieldType::Text || field.type == FieldType::Password)
            && static_cast<QLineEdit *>(m_editors.at(i))->text().trimmed().isEmpty()) {
            complete = false;
        }
    }
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(complete);
}
