/*
 * Tracks whether the modules answer and keeps the output module at the wanted state. Each exchange
 * here is judged by ModuleAnswered, which reports a failure once when it begins and once when it
 * ends. A failing module is tried again only after kFailingModuleRetry; a healthy output module is
 * read back at intervals and rewritten when it differs from WantedOutputs.
 */
#include "station/station.h"

#include "fieldio/module_link.h"

namespace {

// Pads to four digits: 0x1F gives "001F".
QString hexWord(std::uint16_t word) {
    return QString::number(word, 16).rightJustified(4, QLatin1Char('0')).toUpper();
}

}  // namespace

bool Station::InputModuleTryDue() {
    return !state.InputModule.Failing || !lastInputTry_ ||
           MonotonicNow() - *lastInputTry_ >= kFailingModuleRetry;
}

// Judges the latest exchange on DCON_X1, so call it before starting another one there.
bool Station::ModuleAnswered(ModuleHealth& module, Integer port, Integer address) {
    if (DCON_X1.StatusCode() != 0) {
        if (!module.Failing) {
            module.Failing = true;
            SetStatusLine(DCON_X1.StatusText());
            module.Failure = DCON_X1.StatusText();
            AppendReportEntry(module.Failure, EventKind::Failure);
        }
        return false;
    }
    if (module.Failing) {
        module = ModuleHealth{};
        const QString answers =
            moduleDescription(port, address) + QStringLiteral(": answers again");
        SetStatusLine(answers, NoticeKind::Recovery);
        AppendReportEntry(answers, EventKind::Recovery);
        // It may have been reset or power-cycled meanwhile, and so may the output module.
        readBackDue_ = true;
    }
    return true;
}

void Station::RecordWantedOutput(Integer channel, bool on) {
    if (channel < 0 || channel >= kChannelCount) {
        return;
    }
    // Channel 3 gives 0x0008, which is set for on and cleared for off, leaving the other channels
    // as they were.
    const auto bit = static_cast<std::uint16_t>(1u << channel);
    state.WantedOutputs = on ? (state.WantedOutputs | bit) : (state.WantedOutputs & ~bit);
}

void Station::SuperviseOutputModule() {
    const auto now = MonotonicNow();
    if (state.OutputModule.Failing) {
        if (lastOutputTry_ && now - *lastOutputTry_ < kFailingModuleRetry) {
            return;
        }
        // The retry writes the whole wanted word, so a module that answers again gets its outputs
        // back at once. Its recovery also sets readBackDue_, and the check below then reads the
        // outputs back in the same call.
        lastOutputTry_ = now;
        OnOutputModule([&] {
            DCON_X1.WriteOutputWord(state.WantedOutputs);
            ModuleAnswered(state.OutputModule, state.ComPortOut, state.AddressOut);
        });
    }
    // The first call only starts the interval.
    if (!lastReadBack_) {
        lastReadBack_ = now;
    }
    if (readBackDue_ || now - *lastReadBack_ >= kOutputReadBack) {
        ReadBackOutputs();
    }
}

// Catches a module that was reset or power-cycled while no write was due.
void Station::ReadBackOutputs() {
    readBackDue_ = false;
    lastReadBack_ = MonotonicNow();
    if (state.OutputModule.Failing) {
        return;
    }
    OnOutputModule([&] {
        // On the output module the input command reads back its outputs.
        const auto read = static_cast<std::uint16_t>(DCON_X1.ReadInputWord());
        if (ModuleAnswered(state.OutputModule, state.ComPortOut, state.AddressOut) &&
            read != state.WantedOutputs) {
            DCON_X1.WriteOutputWord(state.WantedOutputs);
            // The restoration is reported only once the module has answered the write as well.
            if (ModuleAnswered(state.OutputModule, state.ComPortOut, state.AddressOut)) {
                AppendReportEntry(moduleDescription(state.ComPortOut, state.AddressOut) +
                                      QStringLiteral(": outputs restored (read %1, wanted %2)")
                                          .arg(hexWord(read), hexWord(state.WantedOutputs)),
                                  EventKind::Restored);
            }
        }
    });
}
