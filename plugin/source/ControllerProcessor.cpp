/*
 * Passes audio through, turns two MIDI controller numbers into footswitch steps and runs the
 * lighting controller's block processing once per audio block. It owns the controller, the DMX
 * output and three small interface objects, Link, Keys and Dmx, that the host gets through
 * queryLink; their reference counts are only tracked, and their lifetime is the processor's. A
 * one-second timer saves the store after edits, host session state travels as XML, and the
 * destructor stops the timer, drops the DMX objects, unregisters the controller and saves one last
 * time, in that order.
 */
#include "source/ControllerProcessor.h"

#include "source/ControllerEditor.h"
#include "source/ControllerTable.h"

//==============================================================================
/** The IVovirLink the host asks our component for. It lives as long as the
    processor; the host releases it before it removes the plug-in. */
class ControllerProcessor::Link final : public vovir::IVovirLink
{
public:
    explicit Link (lighting::LightingController& c) : controller (c) {}

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID targetIid, void** obj) override
    {
        // Answers to its own interface id and to the base FUnknown id, adding a reference for the
        // caller as the interface rules require.
        if (Steinberg::FUnknownPrivate::iidEqual (targetIid, vovir::linkIid)
            || Steinberg::FUnknownPrivate::iidEqual (targetIid, Steinberg::FUnknown_iid))
        {
            addRef();
            *obj = this;
            return Steinberg::kResultOk;
        }
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }

    // These only count; nothing is deleted at zero, because the processor's unique_ptr owns the
    // object.
    Steinberg::uint32 PLUGIN_API addRef() override { return ++refCount; }
    Steinberg::uint32 PLUGIN_API release() override { return --refCount; }

    VovirApiTable* PLUGIN_API getApiTable() override { return controllertable::get(); }
    std::int32_t PLUGIN_API getVersion() override { return JucePlugin_VersionCode; }

    std::int32_t PLUGIN_API getOutputLevels (std::uint8_t* dest, std::int32_t maxChannels) override
    {
        // A null buffer reads no channels and returns 0.
        return dest != nullptr ? controller.getOutputLevels (dest, maxChannels) : 0;
    }

    // Read by the destructor to check that the host has let go of the interface.
    int getRefCount() const noexcept { return refCount.load(); }

private:
    lighting::LightingController& controller;
    std::atomic<Steinberg::uint32> refCount { 0 };
};

//==============================================================================
/** The IVovirKeys the host asks for: it keeps the host's key handler. */
class ControllerProcessor::Keys final : public vovir::IVovirKeys
{
public:
    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID targetIid, void** obj) override
    {
        if (Steinberg::FUnknownPrivate::iidEqual (targetIid, vovir::keysIid)
            || Steinberg::FUnknownPrivate::iidEqual (targetIid, Steinberg::FUnknown_iid))
        {
            addRef();
            *obj = this;
            return Steinberg::kResultOk;
        }
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }

    Steinberg::uint32 PLUGIN_API addRef() override { return ++refCount; }
    Steinberg::uint32 PLUGIN_API release() override { return --refCount; }

    // Stored atomically, so the host can set the handler while forwardKeyToHost reads it from
    // another thread.
    void PLUGIN_API setHostKeyHandler (HostKeyHandler h) override { handler.store (h); }

    std::atomic<HostKeyHandler> handler { nullptr };

private:
    std::atomic<Steinberg::uint32> refCount { 0 };
};

//==============================================================================
/** The IVovirDmx the host asks for: the state of the output to OLA's daemon. */
class ControllerProcessor::Dmx final : public vovir::IVovirDmx
{
public:
    explicit Dmx (lighting::DmxOutput& o) : output (o) {}

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID targetIid, void** obj) override
    {
        if (Steinberg::FUnknownPrivate::iidEqual (targetIid, vovir::dmxIid)
            || Steinberg::FUnknownPrivate::iidEqual (targetIid, Steinberg::FUnknown_iid))
        {
            addRef();
            *obj = this;
            return Steinberg::kResultOk;
        }
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }

    Steinberg::uint32 PLUGIN_API addRef() override { return ++refCount; }
    Steinberg::uint32 PLUGIN_API release() override { return --refCount; }

    // Each output is optional: a null pointer or a size of zero skips it. copyToUTF8 cuts the text
    // to fit the given size.
    std::int32_t PLUGIN_API getDmxState (std::int32_t* universe, char* reason, std::int32_t reasonSize, char* text,
                                         std::int32_t textSize) override
    {
        using State = lighting::DmxOutput::State;
        const auto status = output.getStatus();
        if (universe != nullptr)
            *universe = status.universe;
        if (reason != nullptr && reasonSize > 0)
            status.reason.copyToUTF8 (reason, (size_t) reasonSize);
        if (text != nullptr && textSize > 0)
            status.describe().copyToUTF8 (text, (size_t) textSize);
        // Maps the output's state onto the values the host's interface defines.
        switch (status.state)
        {
            case State::off:
                return dmxOff;
            case State::connecting:
                return dmxConnecting;
            case State::notRunning:
                return dmxNotRunning;
            case State::sending:
                return dmxSending;
            case State::failed:
                return dmxFailed;
        }
        // Reached only for a value outside the enum's listed states, which then reports as
        // connecting.
        return dmxConnecting;
    }

private:
    lighting::DmxOutput& output;
    std::atomic<Steinberg::uint32> refCount { 0 };
};

//==============================================================================
ControllerProcessor::ControllerProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      controller (std::make_unique<lighting::LightingController> (getStoreFile())),
      link (std::make_unique<Link> (*controller)), keys (std::make_unique<Keys>()),
      dmxOutput (std::make_unique<lighting::DmxOutput> (*controller, lighting::DmxOutput::rpcPortFromEnvironment())),
      dmx (std::make_unique<Dmx> (*dmxOutput))
{
    // Makes the controller reachable through the API table that Link hands to the host.
    controllertable::registerController (controller.get());
    // Runs timerCallback every 1000 ms.
    startTimer (1000); // saves edits a moment after they are made
}

ControllerProcessor::~ControllerProcessor()
{
    // Stopped first, so no save runs while members are being destroyed.
    stopTimer();
    // Dmx holds a reference to the DMX output, so it goes first.
    dmx.reset();
    dmxOutput.reset();
    controllertable::unregisterController (controller.get());
    jassert (link->getRefCount() == 0); // the host must release the interface first
    // A last save catches edits made after the final timer tick.
    controller->saveIfNeeded();
}

juce::File ControllerProcessor::getStoreFile()
{
    // The store lives at .config/<manufacturer>/<plug-in name>/Shows.xml under HOME, or under /tmp
    // when HOME is unset.
    auto home = juce::File (juce::SystemStats::getEnvironmentVariable ("HOME", "/tmp"));
    return home.getChildFile (".config")
        .getChildFile (JucePlugin_Manufacturer)
        .getChildFile (JucePlugin_Name)
        .getChildFile ("Shows.xml");
}

//==============================================================================
void ControllerProcessor::prepareToPlay (double, int)
{
}

bool ControllerProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto& in = layouts.getMainInputChannelSet();
    const auto& out = layouts.getMainOutputChannelSet();
    // The output must be enabled with one or two channels, and the input must be off or match it:
    // mono to mono passes, mono to stereo is refused.
    return ! out.isDisabled() && out.size() <= 2 && (in.isDisabled() || in == out);
}

void ControllerProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // Keeps very small floating-point values from slowing the block down.
    juce::ScopedNoDenormals noDenormals;

    // Audio passes through (in place); outputs without an input are silenced.
    for (auto ch = getTotalNumInputChannels(); ch < getTotalNumOutputChannels(); ++ch)
        buffer.clear (ch, 0, buffer.getNumSamples());

    for (const auto metadata : midi)
    {
        const auto message = metadata.getMessage();
        if (! message.isController())
            continue;

        const auto number = message.getControllerNumber();
        // Pedal 0 steps forward and pedal 1 steps back; any other controller number gives -1 and
        // is skipped.
        const int pedal = number == footswitchNextController ? 0 : number == footswitchPrevController ? 1 : -1;
        if (pedal < 0)
            continue;

        // Act on the press only, not on a pedal that keeps sending "down".
        const bool down = message.getControllerValue() >= 64;
        // Acts only on the change from up to down: the values 127, 127, 0, 127 make two presses,
        // not three.
        if (down && ! pedalDown[pedal])
        {
            if (pedal == 0)
                controller->footswitchNext();
            else
                controller->footswitchPrev();
        }
        // Kept between blocks, so a pedal held across a block boundary does not fire again.
        pedalDown[pedal] = down;
    }

    // Timed cues the host queued for this block start their fades at their own samples.
    controller->processBlock (buffer.getNumSamples(), getSampleRate());
}

//==============================================================================
juce::AudioProcessorEditor* ControllerProcessor::createEditor()
{
    return new ControllerEditor (*this);
}

void ControllerProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // When the controller returns no XML, destData is left untouched.
    if (auto xml = controller->createStateXml())
        copyXmlToBinary (*xml, destData);
}

void ControllerProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Data that does not parse as XML is ignored, and the controller keeps its state.
    if (auto xml = getXmlFromBinary (data, sizeInBytes))
        controller->restoreStateXml (*xml);
}

bool ControllerProcessor::forwardKeyToHost (const juce::KeyPress& key) const
{
    auto handler = keys->handler.load();
    // The host receives the key code, the raw modifier flags and the typed character, and takes
    // the key by returning nonzero.
    return handler != nullptr
           && handler (key.getKeyCode(), key.getModifiers().getRawFlags(), (int) key.getTextCharacter()) != 0;
}

void ControllerProcessor::timerCallback()
{
    // Edits are written at most one second after they are made.
    controller->saveIfNeeded();
}

//==============================================================================
std::int32_t ControllerProcessor::queryLink (const Steinberg::TUID targetIid, void** obj)
{
    // Hands out the owned objects by interface id, adding a reference for the caller; an unknown
    // id gives a null pointer and kNoInterface.
    if (Steinberg::FUnknownPrivate::iidEqual (targetIid, vovir::linkIid))
    {
        link->addRef();
        *obj = static_cast<vovir::IVovirLink*> (link.get());
        return Steinberg::kResultOk;
    }
    if (Steinberg::FUnknownPrivate::iidEqual (targetIid, vovir::keysIid))
    {
        keys->addRef();
        *obj = static_cast<vovir::IVovirKeys*> (keys.get());
        return Steinberg::kResultOk;
    }
    if (Steinberg::FUnknownPrivate::iidEqual (targetIid, vovir::dmxIid))
    {
        dmx->addRef();
        *obj = static_cast<vovir::IVovirDmx*> (dmx.get());
        return Steinberg::kResultOk;
    }
    *obj = nullptr;
    return Steinberg::kNoInterface;
}

std::int32_t ControllerProcessor::queryIAudioProcessor (const Steinberg::TUID targetIid, void** obj)
{
    // Both host entry points expose the same three interfaces.
    return queryLink (targetIid, obj);
}

std::int32_t ControllerProcessor::queryIEditController (const Steinberg::TUID targetIid, void** obj)
{
    return queryLink (targetIid, obj);
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // The factory JUCE calls to create the plug-in.
    return new ControllerProcessor();
}
