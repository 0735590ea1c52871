#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>

#include <string>
#include <vector>

// Writes JSON text straight into a byte array, compact or indented by four spaces: for large
// documents built once and never queried, where building a QJsonObject tree first costs many
// times the writing.
//
// The caller keeps the structure right: key() before each member of an object, values alone in
// an array. Strings are escaped as JSON requires (quotes, backslashes, control characters);
// numbers that are not finite are written as null, as QJsonDocument does.
class JsonWriter
{
public:
    enum class Layout { Compact, Indented };
    explicit JsonWriter(Layout layout = Layout::Indented, qsizetype reserve = 0);

    JsonWriter &beginObject();
    JsonWriter &endObject();
    JsonWriter &beginArray();
    JsonWriter &endArray();
    JsonWriter &key(QStringView name);
    JsonWriter &key(QLatin1String name) { return key(QStringView(QString(name))); }

    JsonWriter &value(QStringView text);
    JsonWriter &value(const QString &text) { return value(QStringView(text)); }
    // Literals (u"..."): without this they would pass as a pointer, that is as a bool.
    template<size_t N>
    JsonWriter &value(const char16_t (&text)[N])
    {
        return value(QStringView(text, qsizetype(N) - 1));
    }
    JsonWriter &value(double number);
    JsonWriter &value(qint64 number);
    JsonWriter &value(int number) { return value(qint64(number)); }
    JsonWriter &value(bool flag);
    JsonWriter &null();
    // Any QJsonValue, objects and arrays included.
    JsonWriter &value(const QJsonValue &json);

    // key(name) followed by value(v).
    template<typename T>
    JsonWriter &member(QStringView name, const T &v)
    {
        key(name);
        return value(v);
    }

    // The text, with a final line break.
    QByteArray finish();

private:
    void separate();
    void close(char bracket);
    void indent();
    void appendString(QStringView text);

    std::string m_out; // plain appends: QByteArray checks for sharing on every one
    bool m_indented = true;
    struct Level
    {
        bool empty = true;
    };
    std::vector<Level> m_levels;
    bool m_afterKey = false;
};
