/*
 * Teaches pybind11 how to pass Qt value types across the Python boundary. Each caster's load()
 * turns a Python object into the Qt value, and its static cast() builds a new Python object. The
 * list, map and variant casters recurse through make_caster for their elements, so a QVariant
 * holding a map of lists converts all the way down. The list and map loads build a local copy
 * first, so a failed load leaves `value` unchanged; a failed cast() returns an empty handle.
 * QList<int> gets its own caster so that an opaque QIntList object passes where a plain list
 * would.
 */
#pragma once

// Conversions between Qt value types and Python objects for pybind11:
//   QString <-> str, QByteArray <-> bytes, QList<T> <-> list (any sequence but str/bytes in),
//   QMap<QString, T> <-> dict, QVariant <-> None/bool/int/float/str/bytes/list/dict.
// Maps convert to a new dict in key order; a dict converts by inserting every pair. Lists
// convert element by element, in order.

#include <Python.h>

#include <pybind11/pybind11.h>

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>

namespace pybind11::detail {

// QString <-> str. Goes through UTF-16 with surrogates passed through, so every str a QString
// can hold comes back exactly as it went in.
template <>
struct type_caster<QString>
{
    PYBIND11_TYPE_CASTER(QString, const_name("str"));

    bool load(handle source, bool)
    {
        // Accepts only str and its subclasses, with no implicit conversion: an int is refused
        // rather than turned into text.
        PyObject *text = source.ptr();
        if (!text || !PyUnicode_Check(text))
            return false;
        // Straight from the string's own storage: this runs for every print through cmd.
        const Py_ssize_t length = PyUnicode_GET_LENGTH(text);
        const void *data = PyUnicode_DATA(text);
        // The storage kind bounds the code points. In 1-byte storage all are at most U+00FF, so
        // Latin-1 decoding is exact. In 2-byte storage all are at most U+FFFF, so they copy
        // straight into UTF-16 units, lone surrogates included.
        switch (PyUnicode_KIND(text)) {
        case PyUnicode_1BYTE_KIND:
            value = QString::fromLatin1(static_cast<const char *>(data), length);
            return true;
        case PyUnicode_2BYTE_KIND:
            value = QString::fromUtf16(static_cast<const char16_t *>(data), length);
            return true;
        default: {
            // Code points above U+FFFF become surrogate pairs; lone surrogates stay as they are.
            const auto *points = static_cast<const Py_UCS4 *>(data);
            value.clear();
            // One unit per code point plus a little room, since each code point above U+FFFF needs
            // a second unit.
            value.reserve(length + 16);
            for (Py_ssize_t i = 0; i < length; ++i) {
                const char32_t point = points[i];
                // Splits the code point into a pair: U+1F600 gives the units D83D and DE00.
                if (point > 0xffff) {
                    value += QChar(QChar::highSurrogate(point));
                    value += QChar(QChar::lowSurrogate(point));
                } else {
                    value += QChar(char16_t(point));
                }
            }
            return true;
        }
        }
    }

    static handle cast(const QString &text, return_value_policy, handle)
    {
        // The value -1 selects little-endian input without needing a byte-order mark.
        // surrogatepass lets lone surrogates through instead of raising, and the length is in
        // bytes, two per UTF-16 unit. The call returns a new reference, or null with the Python
        // error set.
        int byteOrder = -1; // little endian, no byte-order mark
        return PyUnicode_DecodeUTF16(reinterpret_cast<const char *>(text.utf16()),
                                     text.size() * 2, "surrogatepass", &byteOrder);
    }
};

// QByteArray <-> bytes (bytearray accepted too).
template <>
struct type_caster<QByteArray>
{
    PYBIND11_TYPE_CASTER(QByteArray, const_name("bytes"));

    bool load(handle source, bool)
    {
        if (!source)
            return false;
        if (PyBytes_Check(source.ptr())) {
            // Copies the bytes with an explicit size, so embedded zero bytes are kept.
            value = QByteArray(PyBytes_AS_STRING(source.ptr()), PyBytes_GET_SIZE(source.ptr()));
            return true;
        }
        if (PyByteArray_Check(source.ptr())) {
            value = QByteArray(PyByteArray_AS_STRING(source.ptr()), PyByteArray_GET_SIZE(source.ptr()));
            return true;
        }
        return false;
    }

    static handle cast(const QByteArray &bytes, return_value_policy, handle)
    {
        return PyBytes_FromStringAndSize(bytes.constData(), bytes.size());
    }
};

// QList<T> <-> list.
template <typename T>
struct qlist_caster
{
    using value_conv = make_caster<T>;
    using List = QList<T>;
    PYBIND11_TYPE_CASTER(List, const_name("List[") + value_conv::name + const_name("]"));

    bool load(handle source, bool convert)
    {
        // str, bytes and bytearray are sequences too; refusing them keeps a string from being
        // split into a list of characters.
        if (!source || !isinstance<sequence>(source) || PyUnicode_Check(source.ptr())
            || PyBytes_Check(source.ptr()) || PyByteArray_Check(source.ptr()))
            return false;
        auto items = reinterpret_borrow<sequence>(source);
        // Built separately and moved in only once every element has converted, so a failing
        // element, such as a str inside a list for QList<int>, leaves `value` as it was.
        QList<T> loaded;
        loaded.reserve(items.size());
        for (const auto &item : items) {
            value_conv conv;
            if (!conv.load(item, convert))
                return false;
            loaded.append(cast_op<T &&>(std::move(conv)));
        }
        value = std::move(loaded);
        return true;
    }

    template <typename L>
    static handle cast(L &&source, return_value_policy policy, handle parent)
    {
        // A pre-sized list whose slots are filled by PyList_SET_ITEM, which takes over the
        // reference released from `converted`.
        list out(source.size());
        ssize_t index = 0;
        for (const auto &item : source) {
            object converted = reinterpret_steal<object>(
                value_conv::cast(item, return_value_policy_override<T>::policy(policy), parent));
            // On a failed element, the partly filled `out` is dropped by its destructor, and the
            // empty handle signals the error.
            if (!converted)
                return handle();
            PyList_SET_ITEM(out.ptr(), index++, converted.release().ptr());
        }
        return out.release();
    }
};

template <typename T>
struct type_caster<QList<T>> : qlist_caster<T>
{
};

} // namespace pybind11::detail

// The opaque integer list of the VeskApp module (Python name QIntList). A class of its own, so
// that QList<int> keeps converting to and from plain lists.
struct QIntList
{
    QList<int> values;
};

namespace pybind11::detail {

// QList<int> also accepts a QIntList.
template <>
struct type_caster<QList<int>> : qlist_caster<int>
{
    bool load(handle source, bool convert)
    {
        // Tried only when QIntList is registered with pybind11, and with conversion off so that
        // only real QIntList objects match. Anything else, such as [1, 2], falls through to the
        // plain list caster.
        if (source && get_type_info(typeid(QIntList))) {
            type_caster_base<QIntList> wrapped;
            if (wrapped.load(source, false)) {
                // Copies the wrapped object's values; the Python object keeps its own.
                value = static_cast<QIntList &>(wrapped).values;
                return true;
            }
        }
        return qlist_caster<int>::load(source, convert);
    }
};

// QMap<QString, T> <-> dict.
template <typename T>
struct type_caster<QMap<QString, T>>
{
    using value_conv = make_caster<T>;
    using Map = QMap<QString, T>;
    PYBIND11_TYPE_CASTER(Map, const_name("Dict[str, ") + value_conv::name + const_name("]"));

    bool load(handle source, bool convert)
    {
        if (!source || !isinstance<dict>(source))
            return false;
        QMap<QString, T> loaded;
        // Any key that is not a str fails the whole dict, since the QString caster takes only str.
        for (auto item : reinterpret_borrow<dict>(source)) {
            make_caster<QString> key;
            value_conv val;
            if (!key.load(item.first, convert) || !val.load(item.second, convert))
                return false;
            loaded.insert(cast_op<QString &&>(std::move(key)), cast_op<T &&>(std::move(val)));
        }
        value = std::move(loaded);
        return true;
    }

    template <typename M>
    static handle cast(M &&source, return_value_policy policy, handle parent)
    {
        dict out;
        // QMap iterates in key order, so the dict's insertion order is sorted by key: a map built
        // from b then a comes out with a first.
        for (auto it = source.begin(); it != source.end(); ++it) {
            object key = reinterpret_steal<object>(make_caster<QString>::cast(it.key(), policy, parent));
            object val = reinterpret_steal<object>(
                value_conv::cast(it.value(), return_value_policy_override<T>::policy(policy), parent));
            if (!key || !val)
                return handle();
            // The dict takes its own references; `key` and `val` drop theirs at the end of each
            // iteration.
            out[key] = val;
        }
        return out.release();
    }
};

// QVariant <-> the basic Python values.
template <>
struct type_caster<QVariant>
{
    PYBIND11_TYPE_CASTER(QVariant, const_name("object"));

    bool load(handle source, bool convert)
    {
        if (!source)
            return false;
        PyObject *o = source.ptr();
        if (o == Py_None) {
            value = QVariant();
        } else if (PyBool_Check(o)) {
            value = QVariant(o == Py_True);
        } else if (PyLong_Check(o)) {
            int overflow = 0;
            const long long number = PyLong_AsLongLongAndOverflow(o, &overflow);
            // Values outside the 64-bit range fail the load instead of being truncated.
            if (overflow)
                return false;
            // Values that fit become Int and larger ones LongLong, so 3000000000 becomes a
            // qlonglong.
            if (number >= std::numeric_limits<int>::min() && number <= std::numeric_limits<int>::max())
                value = QVariant(int(number));
            else
                value = QVariant(qlonglong(number));
        } else if (PyFloat_Check(o)) {
            value = QVariant(PyFloat_AsDouble(o));
        } else if (PyUnicode_Check(o) || PyBytes_Check(o) || PyByteArray_Check(o)) {
            if (PyUnicode_Check(o)) {
                make_caster<QString> text;
                if (!text.load(source, convert))
                    return false;
                value = QVariant(cast_op<QString &&>(std::move(text)));
            } else {
                make_caster<QByteArray> bytes;
                if (!bytes.load(source, convert))
                    return false;
                value = QVariant(cast_op<QByteArray &&>(std::move(bytes)));
            }
        } else if (PyDict_Check(o)) {
            make_caster<QVariantMap> map;
            if (!map.load(source, convert))
                return false;
            value = QVariant(cast_op<QVariantMap &&>(std::move(map)));
        } else if (PyList_Check(o) || PyTuple_Check(o)) {
            make_caster<QVariantList> items;
            if (!items.load(source, convert))
                return false;
            value = QVariant(cast_op<QVariantList &&>(std::move(items)));
        } else {
            return false;
        }
        return true;
    }

    static handle cast(const QVariant &variant, return_value_policy policy, handle parent)
    {
        switch (variant.typeId()) {
        // An invalid QVariant goes out as None.
        case QMetaType::UnknownType:
            return none().release();
        case QMetaType::Bool:
            return pybind11::bool_(variant.toBool()).release();
        case QMetaType::Int:
        case QMetaType::Short:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::Long:
        case QMetaType::LongLong:
            return PyLong_FromLongLong(variant.toLongLong());
        case QMetaType::UInt:
        case QMetaType::UShort:
        case QMetaType::UChar:
        case QMetaType::ULong:
        case QMetaType::ULongLong:
            // Unsigned types keep their full range, so a ULongLong of 2^64-1 stays positive in
            // Python.
            return PyLong_FromUnsignedLongLong(variant.toULongLong());
        case QMetaType::Double:
        case QMetaType::Float:
            return PyFloat_FromDouble(variant.toDouble());
        case QMetaType::QByteArray:
            return make_caster<QByteArray>::cast(variant.toByteArray(), policy, parent);
        case QMetaType::QVariantList:
        // A QStringList goes through toList() and arrives as a list of str.
        case QMetaType::QStringList:
            return make_caster<QVariantList>::cast(variant.toList(), policy, parent);
        case QMetaType::QVariantMap:
            return make_caster<QVariantMap>::cast(variant.toMap(), policy, parent);
        default:
            // Every other type goes out as toString(), which gives an empty str for types QVariant
            // cannot turn into text.
            return make_caster<QString>::cast(variant.toString(), policy, parent);
        }
    }
};

} // namespace pybind11::detail
