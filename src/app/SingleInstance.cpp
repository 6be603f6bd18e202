/*
 * Keeps one running copy per data folder. The first process to take a lock named after the folder
 * opens a loopback socket on a free port and writes that port into a file in the folder. Later
 * processes read the file and send their command line over one short connection. Each received
 * message goes to the handler passed in. The first process's destructor stops the server, deletes
 * the file and releases the lock.
 */
#include "app/SingleInstance.h"

namespace
{
constexpr juce::uint32 magic = 0x52415631; // "RAV1"

class RequestConnection final : public juce::InterprocessConnection
{
public:
    // true delivers callbacks on the message thread; the magic number must match on both ends for
    // a message to be taken.
    explicit RequestConnection (std::function<void (const juce::String&)> handler)
        : juce::InterprocessConnection (true, magic), onRequest (std::move (handler))
    {
    }
    ~RequestConnection() override { disconnect(); }

    void connectionMade() override {}
    void connectionLost() override {}
    void messageReceived (const juce::MemoryBlock& message) override
    {
        if (onRequest != nullptr)
            onRequest (message.toString());
    }

private:
    std::function<void (const juce::String&)> onRequest;
};
} // namespace

class SingleInstance::Server final : public juce::InterprocessConnectionServer
{
public:
    explicit Server (std::function<void (const juce::String&)> handler) : onRequest (std::move (handler)) {}
    ~Server() override
    {
        stop();
        connections.clear();
    }

private:
    juce::InterprocessConnection* createConnectionObject() override
    {
        // Each request is one short connection; they are few, and go with the server.
        auto* connection = new RequestConnection (onRequest);
        connections.add (connection);
        return connection;
    }

    std::function<void (const juce::String&)> onRequest;
    juce::OwnedArray<RequestConnection, juce::CriticalSection> connections;
};

// The lock name carries a hash of the folder's full path, so two folders give two independent
// instances.
SingleInstance::SingleInstance (const juce::File& folder, std::function<void (const juce::String&)> onRequest)
    : lock ("Raziviz Avodoru " + juce::String::toHexString (folder.getFullPathName().hashCode64())),
      portFile (folder.getChildFile ("Vodozav.instance"))
{
    // enter(0) does not wait: a lock that is already held means another instance owns the folder.
    first = lock.enter (0);
    if (! first)
        return;

    server = std::make_unique<Server> (std::move (onRequest));
    // Port 0 lets the system choose a free port, bound to the loopback address only; if listening
    // fails, no port file is written.
    if (server->beginWaitingForSocket (0, "127.0.0.1"))
    {
        folder.createDirectory();
        portFile.replaceWithText (juce::String (server->getBoundPort()));
    }
}

SingleInstance::~SingleInstance()
{
    if (first)
    {
        // The server goes first, so no request arrives after the port file is gone and the lock is
        // released.
        server.reset();
        portFile.deleteFile();
        lock.exit();
    }
}

bool SingleInstance::handToRunningInstance (const juce::String& commandLine)
{
    // A missing file reads as an empty string and so as port 0, which is refused.
    const auto port = portFile.loadFileAsString().trim().getIntValue();
    if (port <= 0)
        return false;

    // No handler: this side only sends, and waits up to 2000 ms for the connection.
    RequestConnection connection (nullptr);
    if (! connection.connectToSocket ("127.0.0.1", port, 2000))
        return false;
    const auto text = commandLine.toStdString();
    return connection.sendMessage (juce::MemoryBlock (text.data(), text.size()));
}

std::optional<juce::String> playShowArgument (const juce::String& commandLine)
{
    // Quoted tokens stay whole; the token after --play-show comes back unquoted, or as an empty
    // string when the flag is the last token.
    auto arguments = juce::StringArray::fromTokens (commandLine, true);
    auto at = arguments.indexOf ("--play-show");
    if (at < 0)
        return std::nullopt;
    return arguments[at + 1].unquoted();
}
