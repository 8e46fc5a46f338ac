/*
 * Plays both modules of the bus: a frame heard on the line goes in and the reply, if there is one,
 * comes out. `hear` picks the module by address, reads the command with that module's checksum
 * setting, and lets the module's fault decide whether `answer` runs and what becomes of its reply.
 * Inputs, outputs, faults and the plugged state change through the setters, which signal only a
 * real change, so a listener may set a value in response without starting an endless round.
 */
#include "simulated_modules.h"

#include <array>
#include <utility>

namespace {

// Read in both directions, by `faultName` and `faultFromName`, so a new fault needs only one entry
// here to have a name and be found by it. Each name must stay unique, as the first match wins.
constexpr std::array<std::pair<Fault, const char*>, 8> kFaultNames{{
    {Fault::None, "none"},
    {Fault::NoReply, "silent"},
    {Fault::Delay, "delay"},
    {Fault::BadChecksum, "checksum"},
    {Fault::Garbage, "garbage"},
    {Fault::Refuse, "refuse"},
    {Fault::Ignore, "ignore"},
    {Fault::Flood, "flood"},
}};

// The same reply with a checksum that does not match it.
QByteArray withWrongChecksum(const QByteArray& reply, bool checksumOn) {
    // Takes off the CR, and then the two checksum digits if the reply has them, so that the sum
    // covers the same characters as the right one did.
    QByteArray text = reply.chopped(1);
    if (checksumOn) {
        text.chop(2);
    }
    // One more than the right sum can never equal it, even where the byte wraps: a right sum of FF
    // becomes 00. With checksums off, the two digits make the reply two characters too long
    // instead.
    const auto wrong = static_cast<std::uint8_t>(dcon::checksum(text) + 1);
    return text + QByteArray::number(wrong, 16).rightJustified(2, '0').toUpper() + '\r';
}

bool isOutputCommand(dcon::CommandKind kind) {
    return kind == dcon::CommandKind::WriteOutputs || kind == dcon::CommandKind::WriteOutputBit;
}

}  // namespace

QString faultName(Fault fault) {
    for (const auto& [value, name] : kFaultNames) {
        if (value == fault) {
            return QString::fromLatin1(name);
        }
    }
    // Reached only by a value outside the enumeration, as the table names every fault.
    return {};
}

// The match is exact and case-sensitive: "delay" is found, "Delay" and an empty name are not.
std::optional<Fault> faultFromName(const QString& name) {
    for (const auto& [value, text] : kFaultNames) {
        if (name == QLatin1String(text)) {
            return value;
        }
    }
    return std::nullopt;
}

SimulatedModules::SimulatedModules(const SimulatedPairSettings& settings, QObject* parent)
    : QObject(parent), settings_(settings) {
    // Each module keeps its own copy of its address and checksum setting, which is what `hear` and
    // `answer` use. From `settings_` they take only the baud rate.
    input_.settings = settings.input;
    output_.settings = settings.output;
}

std::optional<SimulatedModules::Answer> SimulatedModules::hear(QByteArrayView frame) {
    // The address is read before the frame is parsed, because the two modules may differ in their
    // checksum setting and only the addressed one tells how to parse. The input module is compared
    // first, so the two addresses must differ for the output module to be heard.
    const std::optional<int> address = dcon::commandAddress(frame);
    if (!address) {
        return std::nullopt;
    }
    Module module;
    if (*address == input_.settings.address) {
        module = Module::Input;
    } else if (*address == output_.settings.address) {
        module = Module::Output;
    } else {
        return std::nullopt;
    }
    const ModuleState& addressed = state(module);
    const bool checksumOn = addressed.settings.checksum;
    const std::optional<dcon::Command> command = dcon::parseCommand(frame, checksumOn);
    if (!command) {
        return std::nullopt;
    }
    switch (addressed.fault) {
        case Fault::NoReply:
        case Fault::Flood:
            return std::nullopt;
        case Fault::Refuse:
            // The command is not carried out, so a refused write leaves the outputs alone.
            return Answer{dcon::refusedReply(*address, checksumOn)};
        case Fault::Garbage:
            return Answer{QByteArray("\x15Z\xFE@@\r")};
        case Fault::Ignore:
            // Only writes are ignored; a read falls through to the normal answer and shows the
            // unchanged outputs.
            if (isOutputCommand(command->kind)) {
                return Answer{dcon::ignoredReply(*address, checksumOn)};
            }
            break;
        case Fault::BadChecksum:
            // The command takes effect all the same: `answer` has already switched the outputs
            // when its reply is spoilt.
            return Answer{withWrongChecksum(answer(module, *command), checksumOn)};
        case Fault::Delay:
            // Only the reply waits. The outputs change now, inside `answer`, and the delay is
            // handed to the caller.
            return Answer{answer(module, *command), addressed.delay};
        case Fault::None:
            break;
    }
    return Answer{answer(module, *command)};
}

QByteArray SimulatedModules::answer(Module module, const dcon::Command& command) {
    const ModuleSettings& settings = state(module).settings;
    const bool checksumOn = settings.checksum;
    switch (command.kind) {
        case dcon::CommandKind::ReadInputs:
            // The output module reads back its outputs.
            return dcon::inputWordReply(module == Module::Input ? inputs_ : outputs_, checksumOn);
        case dcon::CommandKind::ReadConfiguration:
            return dcon::configurationReply(settings.address, settings_.baudRate, checksumOn);
        case dcon::CommandKind::ReadName:
            return dcon::nameReply(settings.address, module == Module::Input ? "7051" : "7043",
                                   checksumOn);
        case dcon::CommandKind::WriteOutputs:
            if (module == Module::Output) {
                setOutputs(command.word);
                return dcon::acknowledgeReply(checksumOn);
            }
            break;
        case dcon::CommandKind::WriteOutputBit:
            if (module == Module::Output) {
                // For channel 3 the bit is 0x0008: switching on turns 0x0011 into 0x0019, and
                // switching off turns it back. The other fifteen outputs keep their state.
                const auto bit = static_cast<std::uint16_t>(1u << command.channel);
                setOutputs(command.on ? (outputs_ | bit) : (outputs_ & ~bit));
                return dcon::acknowledgeReply(checksumOn);
            }
            break;
        case dcon::CommandKind::Unknown:
            break;
    }
    // Reached by an unknown command and by a write sent to the input module, which has no outputs.
    return dcon::refusedReply(settings.address, checksumOn);
}

void SimulatedModules::setInput(int channel, bool on) {
    if (channel < 0 || channel > 15) {
        return;
    }
    // The range check above keeps the shift within the sixteen bits of the word.
    const auto bit = static_cast<std::uint16_t>(1u << channel);
    setInputs(on ? (inputs_ | bit) : (inputs_ & ~bit));
}

void SimulatedModules::setInputs(std::uint16_t word) {
    if (word != inputs_) {
        inputs_ = word;
        emit inputsChanged(word);
    }
}

void SimulatedModules::setFault(Module module, Fault fault, std::chrono::milliseconds delay) {
    // The state before and after is compared over both modules, since `flooding` is true while
    // either one floods. If both flood and one is cured, no signal is sent.
    const bool wasFlooding = flooding();
    state(module).fault = fault;
    state(module).delay = delay;
    if (flooding() != wasFlooding) {
        emit floodingChanged(flooding());
    }
}

void SimulatedModules::setLinePlugged(bool plugged) {
    if (plugged != linePlugged_) {
        linePlugged_ = plugged;
        emit linePluggedChanged(plugged);
    }
}

void SimulatedModules::setOutputs(std::uint16_t word) {
    if (word != outputs_) {
        outputs_ = word;
        emit outputsChanged(word);
    }
}
