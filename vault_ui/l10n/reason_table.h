#pragma once

// The vault core's reasons in the interface language, by reason id. English
// is the catalogue's own wording (bridge_wire/reasons/reasons.h); Chinese
// comes from the table in reason_table.cpp, which has a form for every id.

#include "app_core/services/common/core_failure.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace pelmora::ui {

// The reason with its arguments in place, in English or Chinese; under
// Chinese the arguments that are words of the app (a setting's key, a sync
// provider, what an id names) are in Chinese too. None for ReasonId::none.
std::optional<QString> reasonText(bool zh, wire::ReasonId id, const QStringList& args);

// The failure's reason in the interface language; none when the core's words
// are of no catalogued reason.
std::optional<QString> reasonText(bool zh, const CoreFailure& failure);

// Words the core wrote outside an error (a sync run's notes): the reason
// they are of, in the interface language; as they came when they are of none.
QString coreWordsText(bool zh, const QString& words);

// What the command-line tool printed (its name before each message, one
// reason a line), each line in the interface language; a line of no known
// reason as the tool said it.
struct ToolOutputText {
    QString text;
    bool allKnown = true; // every line was of a known reason
};
ToolOutputText toolOutputText(bool zh, const QString& output);

// A word of the app a reason carries (a setting's key, a sync provider's
// id…) in the interface language; any other text as it came.
QString reasonArgumentText(bool zh, const QString& arg);

// The Chinese form of a reason with its {name}s, and the one argument the
// form leaves out on purpose (a parser's own English words), for the tests.
struct ChineseReasonForm {
    QString form;
    QString leftOut;
};
std::optional<ChineseReasonForm> chineseReasonForm(wire::ReasonId id);

} // namespace pelmora::ui
