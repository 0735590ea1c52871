#pragma once

#include <QLatin1String>

// Identifiers the take log shares with the working file and the CSV export (its settings keys
// are in settingskeys.h). They are part of stored formats: never translate or rename them.
namespace TakeLogKeys {

// Keys of the working-file JSON written and read by the take log.
namespace Json {
inline constexpr QLatin1String Takes("takes");
// The shot list: one array of cell texts (or null) per row.
inline constexpr QLatin1String Shots("shots");
// The take table's id field (a string), on the top level beside "takes".
inline constexpr QLatin1String TableId("id");

// One take object.
inline constexpr QLatin1String ShotName("shotName");
inline constexpr QLatin1String TakeName("takeName");
inline constexpr QLatin1String Notes("notes");
inline constexpr QLatin1String Description("description");
inline constexpr QLatin1String Start("start");
inline constexpr QLatin1String End("end");
inline constexpr QLatin1String StartAlt("start_alt");
inline constexpr QLatin1String EndAlt("end_alt");
inline constexpr QLatin1String Info("info");
inline constexpr QLatin1String Select("select");
inline constexpr QLatin1String Data("data");
inline constexpr QLatin1String TakeNumber("take");
inline constexpr QLatin1String Id("id");
// Read only: files written by this program carry no original name (it equals the take name).
inline constexpr QLatin1String OrigName("origName");
inline constexpr QLatin1String Marks("marks");
inline constexpr QLatin1String Meta("meta");
inline constexpr QLatin1String Subjects("subjects");
inline constexpr QLatin1String Props("props");
// What every device did in the take (an object, see devicerecord.h); absent in older files.
inline constexpr QLatin1String DeviceRecord("deviceRecord");

// One mark object inside "marks".
inline constexpr QLatin1String MarkTimecode("timecode");
inline constexpr QLatin1String MarkName("name");
} // namespace Json

namespace Csv {
// 14 columns; "Take" appears twice: the take name first, the take number eleventh.
inline constexpr QLatin1String Header(
    "Take,Description,Notes,Start,End,Duration,StartAlt,EndAlt,DurationAlt,Select,Take,Id,Subjects,Marks\n");
} // namespace Csv

} // namespace TakeLogKeys
