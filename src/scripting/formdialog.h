#pragma once

#include <QDialog>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

class QDialogButtonBox;

// A settings form that Python describes as JSON and the program shows as a dialog: the way the
// package asks the operator for a device's kind and settings without handling Qt widgets.
//
// The description is a JSON object:
//   {"title": "...", "text": "...", "fields": [ {field}, ... ]}
// and each field an object with
//   "name"      key of the value handed back (required, unique within the form)
//   "type"      "text", "password", "int", "float", "bool" or "choice" (required)
//   "label"     shown before the field (the name when missing)
//   "value"     the current value; "default" when missing
//   "choices"   for "choice": strings, or [value, label] pairs
//   "minimum", "maximum"  for "int" and "float"
//   "help"      tool tip and a line of text under the form's fields
//   "required"  for "text" and "password": OK stays disabled while the field is empty
//   "columns", "rows"  for "table": a read-only list, column titles and rows of cell texts (what
//               an action will do, shown before the operator agrees); no value comes back
// Every field's widget carries the field's name as its object name.
//
// Values come back as a JSON object of field name to value: text, password and choice fields as
// strings (a choice's value, not its label), int as integer, float as number, bool as boolean.
class FormDialog : public QDialog
{
    Q_OBJECT

public:
    enum class FieldType { Text, Password, Int, Float, Bool, Choice, Table };

    struct Field
    {
        QString name;
        QString label;
        FieldType type = FieldType::Text;
        QJsonValue value;
        // (value, label) pairs of a choice field.
        QList<QPair<QString, QString>> choices;
        double minimum = 0;
        double maximum = 0;
        bool hasRange = false;
        QString help;
        bool required = false;
        // A table's column titles and rows.
        QStringList columns;
        QList<QStringList> rows;
    };

    struct Description
    {
        QString title;
        QString text;
        QList<Field> fields;
    };

    // The description read from JSON text, or nullopt with the reason in `error`.
    static std::optional<Description> parse(const QByteArray &json, QString *error = nullptr);

    explicit FormDialog(const Description &description, QWidget *parent = nullptr);

    // The values as they stand in the widgets now.
    QJsonObject values() const;

private:
    void updateOkButton();

    Description m_description;
    QList<QWidget *> m_editors;
    QDialogButtonBox *m_buttons = nullptr;
};
