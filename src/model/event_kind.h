#pragma once

// What a report entry tells, as the plant link and the history name it.
enum class EventKind { Start, Change, Manual, Failure, Recovery, Restored, Loss, Alarm };

// What a status-line text tells: a failure, that one is over, or neither. Faces decide by it,
// never by the text's words.
enum class NoticeKind { Problem, Recovery, Information };
