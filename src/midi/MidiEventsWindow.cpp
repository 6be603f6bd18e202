/*
 * Builds the modal MIDI chunk editor: a window whose content panel stacks a list of chunks above
 * the messages of the chosen chunk. Both lists read the database into parallel vectors in
 * syncWithDb and paint from those vectors; every edit writes through the database models and then
 * rereads. ChunkPanel drives MessagePanel through its chunkId, so choosing a chunk reloads the
 * messages. A process-wide send switch, when on, transmits the chosen chunk after each change, and
 * a one-message clipboard carries copies between chunks; both are reset whenever the window is
 * opened. Toolbar buttons are held in file-level pointers that the panels clear when destroyed.
 */
#include "midi/MidiEventsWindow.h"

#include "data/DbModels.h"
#include "data/RaDatabase.h"
#include "midi/MidiDevices.h"
#include "ui/ColourScheme.h"
#include "ui/UserDialogs.h"
#include "ui/Widgets.h"

#include <cmath>
#include <map>
#include <optional>

// When set, returns the choice for every menu of this editor in place of showing it; when null the
// menu is shown.
std::function<int (const juce::PopupMenu&)> chunkEditorMenuChooser;

namespace
{
// The toolbars' buttons, told apart in buttonClicked (owned by their toolbars).
juce::Button *newChunkBtn = nullptr, *editChunkBtn = nullptr, *deleteChunkBtn = nullptr, *duplicateChunkBtn = nullptr,
             *sendBtn = nullptr;
// The message panel's five buttons; closeBtn ends the modal loop of the window that holds the
// panel.
juce::Button *newMsgBtn = nullptr, *deleteMsgBtn = nullptr, *copyMsgBtn = nullptr, *pasteMsgBtn = nullptr,
             *closeBtn = nullptr;

// One set for the process; every opening of the window resets the switch and the clipboard.
bool sendModeOn = false;
// Set by copyMessage; pasteMessage refuses to paste until it is, and each new session clears it.
bool gotClipboard = false;
float clipTime = 0.0f;
juce::String clipDev;
// The copied message's fields, pasted exactly as they are, time and device included.
int clipCh = 0, clipMsg = 0, clipData1 = 0, clipData2 = 0;

// MIDI status bytes as stored in a message's Message field; the channel is stored separately and
// shown from 1.
constexpr int noteOff = 128, noteOn = 144, controlChange = 176, programChange = 192, pitchWheel = 224;

// Indexed by note % 12, so index 0 is C and index 11 is B.
const char* const noteNames[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };

// Clears a global button pointer only when it points at this button, so a destroyed toolbar leaves
// no global pointing at its buttons.
void forget (juce::Button*& pointer, juce::Button* button)
{
    if (pointer == button)
        pointer = nullptr;
}

// Returns the chosen item id, or 0 when the menu is dismissed; every caller gives its items ids
// from 1 upward so that 0 can only mean no choice.
int chooseFromMenu (const juce::PopupMenu& menu)
{
    if (chunkEditorMenuChooser != nullptr)
        return chunkEditorMenuChooser (menu);
    juce::PopupMenu shown (menu);
    return shown.show();
}

juce::Font cellFont()
{
    return juce::Font (raFontName, defFontSz, juce::Font::plain);
}

// Each column is (id, title, width, maximum width), with a minimum width of 30; wheel scrolling is
// routed to the listener through scrollListener.
void setUpTable (RaTableListBox& box, RaTableListBoxListener& listener,
                 std::initializer_list<std::tuple<int, const char*, int, int>> columns)
{
    box.scrollListener = &listener;
    box.setHeaderHeight (18);
    box.setColour (juce::ListBox::backgroundColourId, darkerColour);
    const int flags = juce::TableHeaderComponent::visible | juce::TableHeaderComponent::resizable
                      | juce::TableHeaderComponent::draggable | juce::TableHeaderComponent::appearsOnColumnMenu;
    for (auto& [id, title, width, maximum] : columns)
        box.getHeader().addColumn (title, id, width, 30, maximum, flags);
}

void paintRow (juce::Graphics& g, bool rowIsSelected)
{
    if (rowIsSelected)
        g.fillAll (complementColour);
}

// Draws a 1-pixel frame, then the text inset 2 pixels on each side, left-aligned and truncated to
// fit the cell.
void paintCellText (juce::Graphics& g, const juce::String& text, int width, int height, bool rowIsSelected)
{
    g.setColour (rowIsSelected ? darkestColour : darkerColour);
    g.drawRect (0, 0, width, height, 1);
    g.setColour (rowIsSelected ? textInvColour : textColour);
    g.setFont (cellFont());
    g.drawText (text, 2, 0, width - 4, height, juce::Justification::centredLeft, true);
}

// A row past the end of the texts gives an empty string; it is static so the returned reference
// stays valid after the call.
const juce::String& textAt (const std::vector<juce::String>& texts, int row)
{
    static const juce::String none;
    return juce::isPositiveAndBelow (row, (int) texts.size()) ? texts[(size_t) row] : none;
}

void relayout (juce::TableListBox& box)
{
    box.updateContent();
    box.repaint();
    box.resized();
}

/** Every message of the chunks given, set to one device. */
void setDeviceOfMessages (const std::vector<MidiEventModel>& chunks, const juce::String& device)
{
    // One journal scope for the lot; each stored field is still an undo step of its own.
    const RaDatabase::ScopedChunkMessagesJournal journal (*RaDatabase::getInstance());
    for (auto& chunk : chunks)
        for (auto& message : chunk.getMidiMessages())
            message.setStringField ("OutDevice", device);
}

/** A number of seconds as typed: digits with an optional sign, point and exponent. */
std::optional<float> parseSeconds (const juce::String& typed)
{
    // A digit is required and only number characters are accepted, so text such as "-" or "." is
    // refused rather than read as a value. For example " 1.5 " gives 1.5, "-2" fails the sign
    // check below, and "1e9" exceeds the upper bound.
    auto text = typed.trim();
    if (text.isEmpty() || ! text.containsOnly ("0123456789.+-eE") || ! text.containsAnyOf ("0123456789"))
        return std::nullopt;
    const double value = text.getDoubleValue();
    // Non-finite, negative and too-large values are refused; both bounds, 0 and 86400, are
    // themselves accepted.
    if (! std::isfinite (value) || value < 0.0 || value > 86400.0)
        return std::nullopt;
    return (float) value;
}
} // namespace

//==============================================================================
juce::String noteLabel (int note)
{
    // Octaves are numbered from -2: note 0 is C-2, note 60 is C3 (60 % 12 = 0, 60 / 12 - 2 = 3),
    // note 127 is G8. Values outside 0–127 give an empty label.
    if (! juce::isPositiveAndBelow (note, 128))
        return {};
    return juce::String (noteNames[note % 12]) + juce::String (note / 12 - 2);
}

juce::String ccLabel (int controller)
{
    if (! juce::isPositiveAndBelow (controller, 128))
        return {};

    // Controllers without an entry show only their number: 7 gives "7 Main Volume (coarse)", while
    // 3 gives "3".
    static const std::map<int, const char*> named {
        { 0, "Bank Select (coarse)" },
        { 1, "Mod Wheel (coarse)" },
        { 2, "Breath Ctrl (coarse)" },
        { 4, "Foot Controller (coarse)" },
        { 5, "Portamento Time (coarse)" },
        { 6, "Data Entry Slider (coarse)" },
        { 7, "Main Volume (coarse)" },
        { 8, "Stereo Balance (coarse)" },
        { 10, "Pan (coarse)" },
        { 11, "Expression (coarse)" },
        { 12, "Effect Control 1 (coarse)" },
        { 13, "Effect Control 2 (coarse)" },
        { 32, "Bank Select (fine)" },
        { 33, "Mod Wheel (fine)" },
        { 34, "Breath Ctrl (fine)" },
        { 36, "Foot Controller (fine)" },
        { 37, "Portamento Time (fine)" },
        { 38, "Data Entry Slider (fine)" },
        { 39, "Main Volume (fine)" },
        { 64, "Sustain Pedal" },
        { 65, "Portamento" },
        { 66, "Sostenato Pedal" },
        { 67, "Soft Pedal" },
        { 96, "Data Increment" },
        { 97, "Data Decrement" },
        { 98, "NRPN (LSB)" },
        { 99, "NRPN (MSB)" },
        { 100, "RPN (LSB)" },
        { 101, "RPN (MSB)" },
        { 121, "Reset All Controllers" },
        { 122, "Local Control" },
        { 123, "All Notes Off" },
        { 124, "Omni Off" },
        { 125, "Omni On" },
        { 126, "Mono" },
        { 127, "Poly" },
    };

    auto found = named.find (controller);
    return found != named.end() ? juce::String (controller) + " " + found->second : juce::String (controller);
}

juce::String messageTypeName (int type)
{
    // Only the five supported statuses have names; editField relies on the empty result for any
    // other value to tell a real choice from a dismissed menu.
    switch (type)
    {
        case noteOff:
            return "Note OFF";
        case noteOn:
            return "Note ON";
        case controlChange:
            return "CC control";
        case programChange:
            return "Program change";
        case pitchWheel:
            return "Pitch wheel";
        default:
            return {};
    }
}

// Called on each construction of MidiEventsWindow: send mode is switched off and the clipboard
// emptied, so a new opening never transmits or pastes from an earlier one.
void beginChunkEditorSession()
{
    sendModeOn = false;
    gotClipboard = false;
}

bool isChunkSendModeOn()
{
    return sendModeOn;
}

//==============================================================================
RaTableListBox::RaTableListBox (const juce::String& name, juce::TableListBoxModel* tableModel)
    : juce::TableListBox (name, tableModel)
{
}

// The base class's scrolling is not called; the listener receives deltaY and decides what a wheel
// movement does.
void RaTableListBox::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    if (scrollListener != nullptr)
        scrollListener->boxScrolled (wheel.deltaY);
}

//==============================================================================
ChunkPanel::ChunkPanel (MessagePanel* messagesOfChosenChunk) : messagePanel (messagesOfChosenChunk)
{
    listBox = std::make_unique<RaTableListBox> ("chunkList", this);
    // Column 1 shows categories and column 2 names; paintCell picks the vector by these ids.
    setUpTable (*listBox, *this, { { 1, "Category", 500, 1000 }, { 2, "MIDI Chunk Name", 500, 1000 } });
    addAndMakeVisible (*listBox);

    toolbar = std::make_unique<VovirToolbar> (darkerColour);
    newChunkBtn = toolbar->addButton ("New chunk", this, "add_48x.png", false);
    editChunkBtn = toolbar->addButton ("Edit...", this, "edit_48x.png", false);
    deleteChunkBtn = toolbar->addButton ("Delete...", this, "close_48x.png", false);
    duplicateChunkBtn = toolbar->addButton ("Duplicate", this, "copy_48x.png", false);
    // The send button, added with true, toggles its state on each click; buttonClicked reads that
    // state to set send mode.
    sendBtn = toolbar->addButton ("Send to MIDI", this, "refresh_48.png", true);
    sendBtn->setClickingTogglesState (true);
    addAndMakeVisible (*toolbar);
}

ChunkPanel::~ChunkPanel()
{
    // Each global still pointing at one of this toolbar's buttons is cleared; sendBtn is also
    // checked against rightButtons.
    for (auto** pointer : { &newChunkBtn, &editChunkBtn, &deleteChunkBtn, &duplicateChunkBtn, &sendBtn })
        for (auto* button : toolbar->leftButtons)
            forget (*pointer, button);
    for (auto* button : toolbar->rightButtons)
        forget (sendBtn, button);
}

void ChunkPanel::resized()
{
    // Toolbar height; with a panel height of 400 the list spans 5 to 339 and the toolbar 344 to
    // 400.
    const int t = 56;
    listBox->setBounds (5, 5, getWidth() - 10, getHeight() - t - 10);
    toolbar->setBounds (5, getHeight() - t, getWidth() - 10, t);
}

void ChunkPanel::syncWithDb()
{
    // Three parallel vectors, one entry per chunk in the order getMidiEvents returns them; numRows
    // is their common size.
    categories.clear();
    names.clear();
    ids.clear();

    for (auto& chunk : RaDatabase::getInstance()->getMidiEvents())
    {
        categories.push_back (chunk.getStringField ("Category"));
        names.push_back (chunk.getStringField ("Name"));
        ids.push_back (chunk.id);
    }
    numRows = (int) ids.size();
    repaint();
    listBox->updateContent();
    listBox->repaint();
}

void ChunkPanel::paintRowBackground (juce::Graphics& g, int, int, int, bool rowIsSelected)
{
    paintRow (g, rowIsSelected);
}

void ChunkPanel::paintCell (juce::Graphics& g, int rowNumber, int columnId, int width, int height, bool rowIsSelected)
{
    paintCellText (g, textAt (columnId == 1 ? categories : names, rowNumber), width, height, rowIsSelected);
    // The first row gets a 4-pixel bar in the text colour across the top of each of its cells.
    if (rowNumber == 0)
    {
        g.setColour (textColour);
        g.fillRect (0, 0, width, 4);
    }
}

void ChunkPanel::chooseChunk (int row)
{
    // Out-of-range rows are ignored, leaving the chosen chunk and the message list as they were.
    if (! juce::isPositiveAndBelow (row, numRows))
        return;

    selectedRow = row;
    if (listBox->getSelectedRow() != row)
        listBox->selectRow (row);
    // The message panel follows the chunk by id, reloads its messages, and sends the chunk
    // straight away when send mode is on.
    messagePanel->chunkId = ids[(size_t) row];
    messagePanel->syncWithDb();
    messagePanel->transmitIfSending();
}

void ChunkPanel::cellClicked (int rowNumber, int, const juce::MouseEvent&)
{
    chooseChunk (rowNumber);
}

void ChunkPanel::cellDoubleClicked (int rowNumber, int, const juce::MouseEvent&)
{
    // A double click outside the rows keeps the previous choice, so editChunk then edits that
    // chunk or reports that none is chosen.
    if (juce::isPositiveAndBelow (rowNumber, numRows))
        selectedRow = rowNumber;
    editChunk();
    finishAction();
}

void ChunkPanel::finishAction()
{
    // The list is sorted by category and name, so a new or renamed chunk moves
    // the rows: the chosen chunk is found again by its id, and a chunk that is
    // gone leaves nothing chosen.
    const int chosenId = messagePanel->chunkId;
    syncWithDb();

    selectedRow = -1;
    for (int row = 0; row < numRows; ++row)
        if (ids[(size_t) row] == chosenId)
            selectedRow = row;

    if (selectedRow != -1)
        listBox->selectRow (selectedRow);
    else
        listBox->deselectAllRows();

    // A chunk that has vanished also clears the message panel's chunk, so its list empties and
    // "New message" asks for a chunk first.
    messagePanel->chunkId = selectedRow != -1 ? chosenId : -1;
    messagePanel->syncWithDb();
    relayout (*listBox);
}

void ChunkPanel::buttonClicked (juce::Button* button)
{
    // The send button only sets the mode; every handled button then runs finishAction, which
    // rereads both lists, and an unknown button returns before it.
    if (button == sendBtn)
        setSendMode (button->getToggleState());
    else if (button == newChunkBtn)
        newChunk();
    else if (button == editChunkBtn)
        editChunk();
    else if (button == deleteChunkBtn)
        deleteChunk();
    else if (button == duplicateChunkBtn)
        duplicateChunk();
    else
        return;

    finishAction();
}

void ChunkPanel::setSendMode (bool shouldSend)
{
    sendModeOn = shouldSend;
    // Setting the state without notification keeps this change from coming back through
    // buttonClicked.
    if (sendBtn != nullptr && sendBtn->getToggleState() != shouldSend)
        sendBtn->setToggleState (shouldSend, juce::dontSendNotification);
    // Turning the mode on, or setting it on again, sends the chosen chunk at once; turning it off
    // sends nothing.
    if (sendModeOn && juce::isPositiveAndBelow (selectedRow, numRows))
        MidiEventModel (ids[(size_t) selectedRow]).transmit();
}

// Asks until both fields are filled and no chunk already has that category and name, reporting
// each failure; a cancel or a short answer returns false. suggestion is called on every pass, so
// each caller decides what a retry offers.
bool ChunkPanel::askForCategoryAndName (const juce::String& title, std::function<juce::StringArray()> suggestion,
                                        juce::String& category, juce::String& name)
{
    for (;;)
    {
        const auto offered = suggestion();
        auto answer = userDialogs().askForFields (
            title, { { "Category", offered[0], "Category" }, { "Name", offered[1], "Name" } }, this);
        if (! answer.has_value() || answer->size() < 2)
            return false;

        category = (*answer)[0];
        name = (*answer)[1];

        if (category.isEmpty() || name.isEmpty())
            userDialogs().showMessageBox (juce::MessageBoxIconType::NoIcon, "Name or category blank",
                                          "Please specify both a name & category.", "OK", this);
        else if (MidiEventModel::doesEventExist (category, name))
            userDialogs().showMessageBox (juce::MessageBoxIconType::NoIcon, "Chunk already exists",
                                          "A chunk already exists with that name & category. Please try again.", "OK",
                                          this);
        else
            return true;
    }
}

void ChunkPanel::newChunk()
{
    juce::String category, name;
    // A failed attempt offers what was typed.
    if (! askForCategoryAndName (
            "Create new chunk:",
            [&] {
                // On the first pass both strings are still empty, so the dialog starts with blank
                // fields.
                return juce::StringArray { category, name };
            },
            category, name))
        return;

    // The new chunk becomes the chosen one, so "New message" goes straight into it.
    MidiEventModel chunk;
    chunk.createMidiEvent (category, name);
    // A non-positive id means no chunk was created, and the chosen chunk stays as it was.
    if (chunk.id > 0)
        messagePanel->chunkId = chunk.id;
}

void ChunkPanel::editChunk()
{
    if (! juce::isPositiveAndBelow (selectedRow, numRows))
    {
        userDialogs().showMessageBox (juce::MessageBoxIconType::NoIcon, "No chunk selected",
                                      "Please select a MIDI chunk first", "OK", this);
        return;
    }

    MidiEventModel chunk (ids[(size_t) selectedRow]);
    auto answer = userDialogs().askForFields ("Edit chunk category & name:",
                                              { { "Category", chunk.getStringField ("Category"), "Category" },
                                                { "Name", chunk.getStringField ("Name"), "Name" } },
                                              this);
    if (! answer.has_value() || answer->size() < 2)
        return;

    auto& db = *RaDatabase::getInstance();
    // Both fields are written inside one transaction named "Edit Chunk Name", committed after the
    // second write; a cancelled dialog returns before it starts.
    RaDatabase::ScopedTransaction step (db, "Edit Chunk Name");
    chunk.setStringField ("Category", (*answer)[0]);
    chunk.setStringField ("Name", (*answer)[1]);
    step.commit();
}

void ChunkPanel::deleteChunk()
{
    if (! juce::isPositiveAndBelow (selectedRow, numRows))
    {
        userDialogs().showMessageBox (juce::MessageBoxIconType::NoIcon, "No chunk selected",
                                      "Please select a MIDI chunk first", "OK", this);
        return;
    }

    MidiEventModel chunk (ids[(size_t) selectedRow]);
    // The count of dependent memos picks the wording: 3 gives "This chunk is used in 3 places!",
    // while 0 gives the not-used question.
    const int uses = chunk.getNumDependentMemos();
    const auto question =
        uses > 0 ? "This chunk is used in " + juce::String (uses) + " places!\n\nDo you really want to delete it?"
                 : juce::String ("This chunk is not used in any tracks. Do you want to delete it?");
    // Only Yes deletes; finishAction then finds the chunk gone and clears the choice.
    if (userDialogs().showOkCancelBox (juce::MessageBoxIconType::NoIcon, "Delete chunk...", question, "Yes", "No",
                                       this))
        chunk.deleteMidiEvent();
}

void ChunkPanel::duplicateChunk()
{
    if (! juce::isPositiveAndBelow (selectedRow, numRows))
    {
        userDialogs().showMessageBox (juce::MessageBoxIconType::NoIcon, "No chunk selected",
                                      "Please select a MIDI chunk first", "OK", this);
        return;
    }

    MidiEventModel source (ids[(size_t) selectedRow]);
    juce::String category, name;
    // Every attempt offers the suggestion again, read from the source.
    if (! askForCategoryAndName (
            "Enter category & name for the duplicate chunk:",
            [&] {
                return juce::StringArray { source.getStringField ("Category"),
                                           source.getStringField ("Name") + " (copy)" };
            },
            category, name))
        return;

    MidiEventModel copy;
    copy.createMidiEvent (category, name);
    // If the copy could not be created, no messages are copied and nothing else changes.
    if (copy.id <= 0)
        return;

    // Messages are copied field by field into the new chunk, with their times and devices
    // unchanged.
    for (auto& message : source.getMidiMessages())
        copy.addMidiMessage (message.getFloatField ("Time"), message.getStringField ("OutDevice"),
                             message.getIntField ("Channel"), message.getIntField ("Message"),
                             message.getIntField ("Data1"), message.getIntField ("Data2"));
}

//==============================================================================
MessagePanel::MessagePanel()
{
    listBox = std::make_unique<RaTableListBox> ("messageList", this);
    // The ids run from timeColumn to data2Column in the same order as paintCell's pointer table.
    setUpTable (*listBox, *this,
                { { timeColumn, "Time", 100, 400 },
                  { deviceColumn, "Output", 200, 400 },
                  { channelColumn, "Channel", 100, 400 },
                  { typeColumn, "Message", 200, 400 },
                  { data1Column, "Data 1", 250, 400 },
                  { data2Column, "Data 2", 200, 400 } });
    addAndMakeVisible (*listBox);

    // Shown only while the chosen chunk has no messages, as set at the end of syncWithDb.
    emptyLabel =
        std::make_unique<juce::Label> (juce::String(), "Empty MIDI chunk\n\nClick 'New message' to add some content!");
    emptyLabel->setJustificationType (juce::Justification::centred);
    addChildComponent (*emptyLabel);

    toolbar = std::make_unique<VovirToolbar> (darkerColour);
    newMsgBtn = toolbar->addButton ("New message", this, "add_48x.png", false);
    deleteMsgBtn = toolbar->addButton ("Delete...", this, "close_48x.png", false);
    copyMsgBtn = toolbar->addButton ("Copy", this, "copy_48x.png", false);
    pasteMsgBtn = toolbar->addButton ("Paste", this, "paste_48.png", false);
    closeBtn = toolbar->addButton ("Close", this, "ok_48.png", true);
    addAndMakeVisible (*toolbar);
}

MessagePanel::~MessagePanel()
{
    // Each file-level message button pointer is cleared if it points into either button list of
    // this toolbar.
    for (auto* buttons : { &toolbar->leftButtons, &toolbar->rightButtons })
        for (auto* button : *buttons)
            for (auto** pointer : { &newMsgBtn, &deleteMsgBtn, &copyMsgBtn, &pasteMsgBtn, &closeBtn })
                forget (*pointer, button);
}

void MessagePanel::resized()
{
    const int t = 56;
    listBox->setBounds (5, 5, getWidth() - 10, getHeight() - t - 10);
    toolbar->setBounds (5, getHeight() - t, getWidth() - 10, t);
    emptyLabel->setBounds (20, 20, getWidth() - 40, getHeight() - t - 30);
}

void MessagePanel::syncWithDb()
{
    // Raw values and display texts are kept in parallel vectors, emptied and rebuilt from scratch
    // with one entry per message of chunkId.
    for (auto* values : { &ids, &channels, &types, &data1s, &data2s })
        values->clear();
    times.clear();
    devices.clear();
    for (auto* texts : { &timeTexts, &deviceTexts, &channelTexts, &typeTexts, &data1Texts, &data2Texts })
        texts->clear();

    for (auto& message : MidiEventModel (chunkId).getMidiMessages())
    {
        const auto device = message.getStringField ("OutDevice");
        const float time = message.getFloatField ("Time");
        const int channel = message.getIntField ("Channel");
        const int type = message.getIntField ("Message");
        const int data1 = message.getIntField ("Data1");
        const int data2 = message.getIntField ("Data2");

        ids.push_back (message.id);
        times.push_back (time);
        devices.push_back (device);
        channels.push_back (channel);
        types.push_back (type);
        data1s.push_back (data1);
        data2s.push_back (data2);

        timeTexts.push_back (juce::String::formatted ("%.2f", (double) time));
        // Channels are stored from 0 and shown from 1, so a stored 0 reads "Ch 1"; an empty device
        // reads "-SELECT DEVICE-".
        deviceTexts.push_back (device.isEmpty() ? juce::String ("-SELECT DEVICE-") : device);
        channelTexts.push_back ("Ch " + juce::String (channel + 1));
        typeTexts.push_back (messageTypeName (type));

        // The data columns depend on the type: notes show a name and a velocity, a program change
        // shows program n+1 and no second byte, and pitch wheel shows LSB and MSB; any other type
        // shows blanks.
        switch (type)
        {
            case noteOff:
            case noteOn:
                data1Texts.push_back (noteLabel (data1));
                data2Texts.push_back ("Velocity " + juce::String (data2));
                break;
            case controlChange:
                data1Texts.push_back (ccLabel (data1));
                data2Texts.push_back (juce::String (data2));
                break;
            case programChange:
                data1Texts.push_back ("Prog " + juce::String (data1 + 1));
                data2Texts.push_back ("not used");
                break;
            case pitchWheel:
                data1Texts.push_back ("LSB " + juce::String (data1));
                data2Texts.push_back ("MSB " + juce::String (data2));
                break;
            default:
                data1Texts.push_back ({});
                data2Texts.push_back ({});
                break;
        }
    }

    numRows = (int) ids.size();
    emptyLabel->setVisible (numRows == 0);
    repaint();
    listBox->updateContent();
    listBox->repaint();
}

void MessagePanel::paintRowBackground (juce::Graphics& g, int, int, int, bool rowIsSelected)
{
    paintRow (g, rowIsSelected);
}

void MessagePanel::paintCell (juce::Graphics& g, int rowNumber, int columnId, int width, int height, bool rowIsSelected)
{
    // Member pointers to the six text vectors, indexed by columnId - timeColumn; this needs the
    // six ids to be consecutive in this order, and any id outside the range paints nothing.
    static const std::vector<juce::String> MessagePanel::*columns[] = {
        &MessagePanel::timeTexts, &MessagePanel::deviceTexts, &MessagePanel::channelTexts,
        &MessagePanel::typeTexts, &MessagePanel::data1Texts,  &MessagePanel::data2Texts,
    };
    if (columnId < timeColumn || columnId > data2Column)
        return;
    paintCellText (g, textAt (this->*columns[columnId - timeColumn], rowNumber), width, height, rowIsSelected);
}

void MessagePanel::cellClicked (int rowNumber, int columnId, const juce::MouseEvent&)
{
    clickCell (rowNumber, columnId);
}

void MessagePanel::clickCell (int row, int columnId)
{
    if (! juce::isPositiveAndBelow (row, numRows))
        return;

    // A click on another row only chooses it; only a click on the row already chosen edits the
    // cell that was clicked.
    if (row != selectedRow)
    {
        selectedRow = row;
        if (! listBox->isRowSelected (row))
            listBox->selectRow (row);
        return;
    }

    const int messageId = ids[(size_t) row];
    if (columnId == data2Column && types[(size_t) row] == programChange)
        return; // a program change has no second data byte

    // editField returns false only when a device change to many messages is declined; then nothing
    // is reread or sent.
    if (! editField (messageId, columnId))
        return;

    // Row order comes from the database, so after rereading, the edited message is found again by
    // its id before the chunk is sent in send mode.
    syncWithDb();
    reselect (messageId);
    relayout (*listBox);
    transmitIfSending();
}

void MessagePanel::reselect (int messageId)
{
    for (int row = 0; row < numRows; ++row)
        if (ids[(size_t) row] == messageId)
        {
            listBox->selectRow (row);
            return;
        }
}

bool MessagePanel::editField (int messageId, int columnId)
{
    MidiMessageModel message (messageId);
    const int type = message.getIntField ("Message");

    // Items use value + 1 as ids, so a dismissed menu (0) comes back as -1, which callers reject;
    // the current value is ticked.
    auto pickNumber = [] (const juce::String& header, int current, std::function<juce::String (int)> text) -> int
    {
        juce::PopupMenu menu;
        menu.addSectionHeader (header);
        for (int value = 0; value < 128; ++value)
            menu.addItem (value + 1, text (value), true, value == current);
        return chooseFromMenu (menu) - 1;
    };

    switch (columnId)
    {
        case timeColumn:
        {
            auto answer = userDialogs().askForFields (
                "Edit message time:", { { "Time", juce::String (message.getFloatField ("Time")), "Time (seconds)" } },
                this);
            // A cancelled or empty answer changes nothing; a bad time is reported and the old one
            // kept. Either way true is returned and the list refreshed.
            if (answer.has_value() && ! answer->isEmpty())
            {
                if (auto seconds = parseSeconds ((*answer)[0]))
                    message.setFloatField ("Time", *seconds);
                else
                    userDialogs().showMessageBox (juce::MessageBoxIconType::InfoIcon, "Invalid time",
                                                  "\"" + (*answer)[0]
                                                      + "\" is not a time. Please enter the seconds from the start "
                                                        "of the chunk, such as 1.5; the time was left as it was.",
                                                  "OK", this);
            }
            return true;
        }

        case deviceColumn:
            return editDevice (messageId);

        case channelColumn:
        {
            juce::PopupMenu menu;
            menu.addSectionHeader ("Select a MIDI channel");
            // Menu items 1–16 stand for stored channels 0–15.
            const int current = message.getIntField ("Channel") + 1;
            for (int k = 1; k <= 16; ++k)
                menu.addItem (k, juce::String (k), true, k == current);
            if (const int chosen = chooseFromMenu (menu); chosen >= 1 && chosen <= 16)
                message.setIntField ("Channel", chosen - 1);
            return true;
        }

        case typeColumn:
        {
            juce::PopupMenu menu;
            menu.addSectionHeader ("Select a MIDI message type");
            // The status bytes themselves serve as item ids; a dismissed menu gives 0, which has
            // no type name and is ignored. The data bytes are kept when the type changes.
            for (int status : { noteOn, noteOff, controlChange, programChange, pitchWheel })
                menu.addItem (status, messageTypeName (status), true, status == type);
            if (const int chosen = chooseFromMenu (menu); messageTypeName (chosen).isNotEmpty())
                message.setIntField ("Message", chosen);
            return true;
        }

        case data1Column:
        {
            const int current = message.getIntField ("Data1");
            // Types without a first-byte menu leave chosen at -1, which the range check below
            // rejects.
            int chosen = -1;
            if (type == noteOff || type == noteOn)
                chosen = pickNumber ("Select a note", current, noteLabel);
            else if (type == controlChange)
                chosen = pickNumber ("Select a CC controller", current, ccLabel);
            else if (type == programChange)
                chosen = pickNumber ("Select a program number", current, [] (int v) { return juce::String (v + 1); });
            else if (type == pitchWheel)
                chosen = pickNumber ("Select the pitch LSB", current, [] (int v) { return juce::String (v); });
            if (juce::isPositiveAndBelow (chosen, 128))
                message.setIntField ("Data1", chosen);
            return true;
        }

        case data2Column:
        {
            const int current = message.getIntField ("Data2");
            // Program change has no second-byte menu; clickCell also returns before reaching here
            // for it.
            auto plain = [] (int v) { return juce::String (v); };
            int chosen = -1;
            if (type == noteOff || type == noteOn)
                chosen = pickNumber ("Select the note velocity", current, plain);
            else if (type == controlChange)
                chosen = pickNumber ("Select the CC value", current, plain);
            else if (type == pitchWheel)
                chosen = pickNumber ("Select the pitch MSB", current, plain);
            if (juce::isPositiveAndBelow (chosen, 128))
                message.setIntField ("Data2", chosen);
            return true;
        }

        default:
            return true;
    }
}

bool MessagePanel::editDevice (int messageId)
{
    MidiMessageModel message (messageId);
    const auto current = message.getStringField ("OutDevice");
    const auto names = midiDevices().getOutputNames();

    // Lists the output names with ids starting at firstId, ticking the message's current device.
    auto deviceMenu = [&] (int firstId)
    {
        juce::PopupMenu menu;
        for (int i = 0; i < names.size(); ++i)
            menu.addItem (firstId + i, names[i], true, names[i] == current);
        return menu;
    };

    juce::PopupMenu forAll;
    // Submenu ids carry the scope in the thousands: 1001 upward for this chunk, 2001 upward for
    // its category, 3001 upward for all chunks; the main list uses 1 upward for this message
    // alone.
    forAll.addSubMenu ("messages in this chunk", deviceMenu (1001));
    forAll.addSubMenu ("chunks in this category", deviceMenu (2001));
    forAll.addSubMenu ("chunks in ALL categories", deviceMenu (3001));

    juce::PopupMenu menu;
    menu.addSectionHeader ("Select a MIDI output device");
    for (int i = 0; i < names.size(); ++i)
        menu.addItem (1 + i, names[i], true, names[i] == current);
    menu.addSeparator();
    menu.addSubMenu ("Set MIDI device for all", forAll);

    const int chosen = chooseFromMenu (menu);
    // For example chosen 2003 gives scope 2 and index 2, the third name for every chunk in this
    // chunk's category, and chosen 3 gives scope 0 and index 2 for this message only.
    const int scope = chosen / 1000;
    const int index = chosen % 1000 - 1;
    if (chosen <= 0 || scope > 3 || ! juce::isPositiveAndBelow (index, names.size()))
        return true; // nothing chosen: the list is still refreshed

    const auto& device = names[index];
    if (scope == 0)
    {
        message.setStringField ("OutDevice", device);
        return true;
    }

    static const char* const warnings[] = {
        "This will change the MIDI device for ALL messages in this chunk. Continue?",
        "This will change the MIDI device for ALL MIDI chunks in this category. Continue?",
        "This will change the MIDI device for ALL your MIDI chunks. Continue?",
    };
    // Declining returns false, so the caller neither rereads nor sends.
    if (! userDialogs().showOkCancelBox (juce::MessageBoxIconType::WarningIcon, "Warning", warnings[scope - 1], "Yes",
                                         "No", this))
        return false;

    MidiEventModel chunk (chunkId);
    std::vector<MidiEventModel> chunks;
    // Scope 1 is the current chunk alone, scope 2 every chunk sharing its category, and scope 3
    // every chunk.
    if (scope == 1)
    {
        chunks.push_back (chunk);
    }
    else
    {
        const auto category = chunk.getStringField ("Category");
        for (auto& other : RaDatabase::getInstance()->getMidiEvents())
            if (scope == 3 || other.getStringField ("Category") == category)
                chunks.push_back (other);
    }
    setDeviceOfMessages (chunks, device);
    return true;
}

void MessagePanel::transmitIfSending()
{
    // Sends only with send mode on and a positive chunk id.
    if (sendModeOn && chunkId > 0)
        MidiEventModel (chunkId).transmit();
}

void MessagePanel::buttonClicked (juce::Button* button)
{
    // Close ends the modal loop of the window that holds this panel; a panel without a parent is
    // its own top-level component and is left alone.
    if (button == closeBtn)
    {
        if (auto* window = getTopLevelComponent(); window != nullptr && window != this)
            window->exitModalState (0);
        return;
    }

    // The other handled buttons reread the list afterwards; unknown buttons return first.
    if (button == newMsgBtn)
        newMessage();
    else if (button == deleteMsgBtn)
        deleteMessages();
    else if (button == copyMsgBtn)
        copyMessage();
    else if (button == pasteMsgBtn)
        pasteMessage();
    else
        return;

    syncWithDb();
    relayout (*listBox);
}

bool MessagePanel::checkChunkChosen()
{
    // Without this the database would refuse the row with a bare constraint error.
    MidiEventModel chunk;
    // The chunk id has to name an existing chunk before a message is added to it.
    if (chunkId > 0 && chunk.getMidiEvent (chunkId))
        return true;

    userDialogs().showMessageBox (juce::MessageBoxIconType::InfoIcon, "No chunk selected",
                                  "Please select a MIDI chunk first", "OK", this);
    return false;
}

void MessagePanel::newMessage()
{
    // A new message is a program change at time 0 on channel 0 with no device, so it shows
    // "-SELECT DEVICE-" until one is picked.
    if (checkChunkChosen())
        MidiEventModel (chunkId).addMidiMessage (0.0f, "", 0, programChange, 0, 0);
}

void MessagePanel::deleteMessages()
{
    const auto selection = listBox->getSelectedRows();
    if (selection.isEmpty())
    {
        userDialogs().showMessageBox (juce::MessageBoxIconType::InfoIcon, "Nothing selected",
                                      "Please select a MIDI message first", "OK", this);
        return;
    }

    // Ids are read from the list before any reread, and rows out of range are skipped;
    // buttonClicked rereads the list afterwards.
    for (int i = 0; i < selection.size(); ++i)
        if (const int row = selection[i]; juce::isPositiveAndBelow (row, numRows))
            MidiMessageModel (ids[(size_t) row]).deleteMessage();
    transmitIfSending();
}

void MessagePanel::copyMessage()
{
    const auto selection = listBox->getSelectedRows();
    // Only the first selected row is copied, even when several are selected.
    if (selection.isEmpty() || ! juce::isPositiveAndBelow (selection[0], numRows))
    {
        userDialogs().showMessageBox (juce::MessageBoxIconType::InfoIcon, "Nothing selected",
                                      "Please select a MIDI message first", "OK", this);
        return;
    }

    MidiMessageModel message (ids[(size_t) selection[0]]);
    clipTime = message.getFloatField ("Time");
    clipDev = message.getStringField ("OutDevice");
    clipCh = message.getIntField ("Channel");
    clipMsg = message.getIntField ("Message");
    clipData1 = message.getIntField ("Data1");
    clipData2 = message.getIntField ("Data2");
    gotClipboard = true;
}

void MessagePanel::pasteMessage()
{
    if (! gotClipboard)
    {
        userDialogs().showMessageBox (juce::MessageBoxIconType::InfoIcon, "Nothing to paste",
                                      "Please copy a MIDI message first", "OK", this);
        return;
    }
    if (! checkChunkChosen())
        return;

    // The pasted copy keeps its original time and device and is added to the chosen chunk, which
    // may differ from the source.
    MidiEventModel (chunkId).addMidiMessage (clipTime, clipDev, clipCh, clipMsg, clipData1, clipData2);
    transmitIfSending();
}

//==============================================================================
MidiEditorPanel::MidiEditorPanel()
{
    // The message panel is made first, because the chunk panel keeps a pointer to it.
    messagePanel = std::make_unique<MessagePanel>();
    chunkPanel = std::make_unique<ChunkPanel> (messagePanel.get());
    addAndMakeVisible (*chunkPanel);
    addAndMakeVisible (*messagePanel);
    chunkPanel->syncWithDb();
    messagePanel->syncWithDb();
    setSize (100, 100);
}

MidiEditorPanel::~MidiEditorPanel()
{
    // The chunk panel goes first, because it holds a raw pointer to the message panel.
    chunkPanel.reset();
    messagePanel.reset();
}

void MidiEditorPanel::resized()
{
    // Equal halves: a height of 600 gives the chunks 0–300 and the messages 300–600.
    const int half = getHeight() / 2;
    chunkPanel->setBounds (0, 0, getWidth(), half);
    messagePanel->setBounds (0, half, getWidth(), half);
}

//==============================================================================
MidiEventsWindow::MidiEventsWindow()
    : juce::DocumentWindow ("MIDI Chunks Editor", darkerColour,
                            juce::DocumentWindow::maximiseButton | juce::DocumentWindow::closeButton, true)
{
    // Reset on every opening, before any panel exists.
    beginChunkEditorSession();
    setUsingNativeTitleBar (true);
    setResizable (true, false);
    // Owns the editor panel; the 100×100 size it sets is replaced when openMidiChunkEditor centres
    // the window at 800×600.
    setContentOwned (new MidiEditorPanel(), true);
}

MidiEventsWindow::~MidiEventsWindow()
{
    clearContentComponent();
}

void MidiEventsWindow::closeButtonPressed()
{
    exitModalState (0);
}

MidiEditorPanel* MidiEventsWindow::getEditorPanel() const
{
    // Null when the content is not a MidiEditorPanel.
    return dynamic_cast<MidiEditorPanel*> (getContentComponent());
}

void openMidiChunkEditor (int chunkToSelect)
{
    // Lives on the stack for the whole modal loop; the function returns once the close button or
    // the Close button ends it.
    MidiEventsWindow window;
    juce::Component* over = dialogOwner() != nullptr ? dialogOwner()->getTopLevelComponent() : nullptr;
    window.centreAroundComponent (over, 800, 600);
    window.setVisible (true);

    // -1 selects nothing; otherwise the chunk with that id is chosen, which loads its messages.
    // Send mode was just reset by the constructor, so this choice sends nothing.
    if (auto* panel = window.getEditorPanel(); panel != nullptr && chunkToSelect != -1)
    {
        auto& chunks = *panel->chunkPanel;
        for (int row = 0; row < chunks.numRows; ++row)
            if (chunks.ids[(size_t) row] == chunkToSelect)
                chunks.chooseChunk (row);
    }

    window.runModalLoop();
}
