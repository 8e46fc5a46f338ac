#pragma once

// What a report entry tells, as the plant link and the history name it. History: the history's
// own notices (a removal by retention, a damaged file moved aside).
enum class EventKind { Start, Change, Manual, Failure, Recovery, Restored, Loss, Alarm, History };

// What a status-line text tells: a failure, that one is over, or neither. Faces decide by it,
// never by the text's words.
enum class NoticeKind { Problem, Recovery, Information };
