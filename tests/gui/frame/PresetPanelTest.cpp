/*
 * Tests the preset panel by driving it the way a user would and checking what results: the rows
 * and their order, the status line, the replace and delete questions, the preset files on disk,
 * the processor's current preset, parameter values, undo steps and the pixels painted on a Canvas.
 * Each test builds a Frame, which holds a temporary preset folder, a processor, the look and feel,
 * a root component and the panel laid out as in the editor. Changes to files are made while the
 * panel is hidden, through reopen, because the panel reads its folder when it is shown.
 * PresetPanelOnScreen tests put the same Frame into a real window through test::OnScreen, so keys
 * travel by keyboard focus, and they assert that the window is showing before doing anything.
 */
#include "gui/frame/PresetPanel.h"
#include "../../MessagePump.h"
#include "../../PlainValues.h"
#include "../../core/PresetTestFolder.h"
#include "../Canvas.h"
#include "../OnScreen.h"
#include "../controls/ControlHarness.h"
#include "core/PresetName.h"
#include "gui/LookAndFeel.h"
#include "gui/frame/HeaderBar.h"
#include "gui/qo_Typography.h"
#include "plugins/qoeq/Processor.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace qo::gui
{
namespace
{
    using qo::plugins::qoeq::Processor;
    using qo::test::plain;
    using qo::test::setPlain;
    using test::Canvas;

    // One theme built from a single accent colour serves the look and feel, the panel and every
    // colour check below, so an expected colour always comes from the same palette the code paints
    // with.
    const Theme theme = makeTheme(juce::Colour(0xff9333b8));
    // The number of factory presets listed ahead of the user presets. userRows, the user row
    // indexes and the searches that skip factory rows all count from it, and the first test checks
    // that an empty folder yields exactly this many rows.
    constexpr int factoryCount = 19;

    /** The panel as the editor holds it: its look and feel, its place, opened; a processor with an
        empty user preset folder behind it. */
    struct Frame
    {
        // The root is sized like the editor window. The panel is added hidden and then made
        // visible, so it goes through the same show step that reopen uses later.
        Frame()
        {
            root.setLookAndFeel(&lookAndFeel);
            root.setBounds(0, 0, 640, 496);
            root.addChildComponent(panel);
            panel.setBounds(175, 62, 290, 260);
            panel.setVisible(true);
        }
        // Clears the root's look and feel in the body, before any member is destroyed, so no
        // component is torn down while the root still points at it.
        ~Frame() { root.setLookAndFeel(nullptr); }

        // Searches only the panel's direct children and returns the first of type T that the
        // predicate accepts. If none matches, a failure is recorded and an exception is thrown
        // rather than returning a reference to nothing, and that ends the current test.
        template <typename T> T& child(std::function<bool(T&)> matches = [](T&) { return true; })
        {
            for (auto* c : panel.getChildren())
                if (auto* t = dynamic_cast<T*>(c); t != nullptr && matches(*t))
                    return *t;
            ADD_FAILURE() << "no such child";
            throw std::runtime_error("missing child");
        }
        // The panel is expected to have a single list and a single text field, so the first of
        // each type is taken.
        juce::ListBox& list() { return child<juce::ListBox>(); }
        juce::TextEditor& nameField() { return child<juce::TextEditor>(); }
        // Buttons are matched by their visible caption, so "Save" and "Delete" must match the
        // captions exactly.
        juce::TextButton& button(const juce::String& text)
        {
            return child<juce::TextButton>([&](juce::TextButton& b) { return b.getButtonText() == text; });
        }

        /** Types into the name field as the user does: select all, then key by key. */
        void type(const juce::String& text)
        {
            auto& field = nameField();
            // Command+A selects the whole text and backspace then removes it, so every call
            // replaces the field's text instead of appending to it.
            field.keyPressed(juce::KeyPress('a', juce::ModifierKeys::commandModifier, 0));
            field.keyPressed(juce::KeyPress(juce::KeyPress::backspaceKey));
            // Each character is sent as a key press with key code 0 and the character as its text,
            // which is the form a typed letter takes.
            for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
                field.keyPressed(juce::KeyPress(0, {}, *p));
            // Runs the messages that the key handling posted, so the field's text and the panel's
            // status are up to date before the caller checks them.
            qo::test::dispatchQueued();
        }
        /** A left click in the middle of a button, as the mouse delivers it. */
        static void clickOn(juce::Button& b)
        {
            // The event is placed at the button's centre in the button's own coordinates, so the
            // press and the release both land inside it.
            const auto click = test::mouseAt(b, (float)b.getWidth() / 2.0f, (float)b.getHeight() / 2.0f);
            auto& component = static_cast<juce::Component&>(b); // Button's handlers are protected
            component.mouseDown(click);
            component.mouseUp(click);
            // Dispatches queued messages so that whatever the click triggered, such as a question
            // or a save, has run before the test asserts.
            qo::test::dispatchQueued();
        }
        /** Types a name and clicks "Save"; a question about replacing a preset stays open. */
        void typeAndSave(const juce::String& typed)
        {
            // Nothing answers here: if the name already exists, the confirm overlay is left asking
            // for the caller to inspect.
            type(typed);
            clickOn(button("Save"));
        }
        /** Types, clicks "Save", and answers a question about replacing with "Replace". */
        void save(const juce::String& typed)
        {
            typeAndSave(typed);
            // Answers only when a question is actually open, so the same helper works for new
            // names, refused names and names that replace a file.
            if (panel.getConfirmOverlay().isAsking())
                clickOn(panel.getConfirmOverlay().confirmButton);
        }
        /** Clicks "Delete" and answers "Delete" when asked. */
        void pressDelete()
        {
            clickOn(button("Delete"));
            // With nothing selected, or with a factory row selected, no question appears and only
            // the click itself takes effect.
            if (panel.getConfirmOverlay().isAsking())
                clickOn(panel.getConfirmOverlay().confirmButton);
        }
        // Hides and then shows the panel, as closing and opening it would. whileClosed runs in
        // between, so files can change behind the panel's back and are only picked up by the show
        // step.
        void reopen(const std::function<void()>& whileClosed = {})
        {
            panel.setVisible(false);
            if (whileClosed)
                whileClosed();
            panel.setVisible(true);
        }

        /** A mouse click on the row, as the list delivers it. */
        void clickRow(int row)
        {
            auto& l = list();
            // Only rows that are on screen have a component to hit, so the row is scrolled into
            // view first.
            l.scrollToEnsureRowIsOnscreen(row);
            const auto centre = l.getRowPosition(row, true).getCentre();
            auto* rowComponent = l.getComponentAt(centre);
            // The hit must be a row component, not the list itself and not nothing, or the click
            // would miss the row. ASSERT in a void helper returns from the helper only.
            ASSERT_TRUE(rowComponent != nullptr && rowComponent != &l) << row;
            // Converts the centre from the list's coordinates into the row component's
            // coordinates, as a real mouse event would arrive.
            const auto at = rowComponent->getLocalPoint(&l, centre).toFloat();
            const auto click = test::mouseAt(*rowComponent, at.x, at.y);
            // Unlike clickOn, this does not dispatch queued messages afterwards.
            rowComponent->mouseDown(click);
            rowComponent->mouseUp(click);
        }
        // indexOf returns the first match, so a name that is both a factory and a user preset hits
        // the factory row. Tests that need the user row search from factoryCount instead.
        void click(const juce::String& name) { clickRow(panel.getItems().indexOf(name)); }

        // With no selection getSelectedRow returns -1, and StringArray's operator[] gives an empty
        // string for an index out of range, so this returns "" in that case.
        juce::String selectedName() { return panel.getItems()[list().getSelectedRow(0)]; }
        /** The user rows, joined by "|". */
        juce::String userRows() const
        {
            // Copies the items and drops the first factoryCount rows. For example, with only "m"
            // saved it returns "m", and with no user presets it returns "".
            juce::StringArray rows(panel.getItems());
            rows.removeRange(0, factoryCount);
            return rows.joinIntoString("|");
        }

        /** The editor's root: the window background under the panel, clipping it as in use. */
        struct Root : juce::Component
        {
            // Fills the root with the window colour, so pixels outside the panel show bg0; the
            // render tests check that colour around the panel's edges.
            void paint(juce::Graphics& g) override { g.fillAll(theme.bg0); }
        };

        PresetTestFolder folder;
        // The members are built in declaration order, so the processor and its preset manager
        // exist before the panel that is given them.
        Processor processor;
        // Held as the editor holds it, so the typefaces are built once.
        juce::SharedResourcePointer<TypefaceCache> typefaces;
        // Declared before root and panel so it is built before the components that use it.
        LookAndFeel lookAndFeel{ theme };
        Root root;
        PresetPanel panel{ processor.presetManager, theme };
    };

    /** Puts a user preset file into the folder behind the panel's back. */
    void addUserPreset(Processor& processor, const juce::String& name)
    {
        // Name and file: the panel finds the current preset by its file.
        const auto current = processor.presetManager.getReference();
        // savePreset also makes the new file the current preset. Putting the old reference back
        // means only the file appears, and the current preset stays as it was, which is "" in a
        // fresh Frame. Tests that expect no selection after reopening rely on this.
        ASSERT_TRUE(processor.presetManager.savePreset(name)) << name;
        processor.presetManager.setReference(current);
    }

    /** The preset files' names in natural order, joined by "|". */
    juce::String filesIn(const PresetTestFolder& folder)
    {
        juce::StringArray names;
        // Lists files only, without searching subfolders, so a directory named like a preset is
        // not counted.
        for (const auto& f : folder.folder.findChildFiles(juce::File::findFiles, false, "*.qopreset"))
            names.add(f.getFileNameWithoutExtension());
        // Natural order puts "a2" before "A10", which is the order expected of the panel's user
        // rows, so the two joined strings can be compared directly.
        names.sortNatural();
        return names.joinIntoString("|");
    }

    // Checks that with an empty folder the panel lists exactly the factory presets, in the
    // manager's order, and that each row shows a name on the left and a tag on the right.
    TEST(PresetPanel, ListsTheFactoryPresetsFirstEachTagged)
    {
        Frame f;
        EXPECT_EQ(f.panel.getItems().joinIntoString("|"),
                  f.processor.presetManager.getFactoryPresetNames().joinIntoString("|"));
        EXPECT_EQ(f.panel.getNumRows(), factoryCount);
        // Rows are 24 units tall; every paint test below uses a 270 by 24 canvas to match the list
        // width and the row height.
        EXPECT_EQ(f.list().getRowHeight(), 24);
        EXPECT_EQ(f.nameField().getTextToShowWhenEmpty(), "Preset-Name...");

        for (int row = 0; row < factoryCount; ++row)
        {
            // Painted at scale 3, so the thin text strokes cover enough physical pixels to be
            // counted.
            Canvas canvas(270, 24, 3.0f);
            f.panel.paintListBoxItem(row, canvas.g(), 270, 24, false);
            // The tag is looked for between x 200 and 260 in the disabled text colour, and the
            // name between x 10 and 70 in the secondary text colour that factory rows use.
            EXPECT_GT(canvas.count({ 200, 0, 60, 24 }, theme.textDisabled, 12), 0) << "no tag on row " << row;
            EXPECT_GT(canvas.count({ 10, 0, 60, 24 }, theme.textSecondary, 12), 0) << "no name on row " << row;
        }
    }

    TEST(PresetPanel, SavesStoredNamesAndSaysWhyWhenItSavesNothing)
    {
        // One Frame serves all the cases, so files saved by earlier cases are still there for
        // later ones; the final check counts all of them.
        Frame f;
        struct Case
        {
            juce::String typed;
            const char* saved; // the stored name; nullptr: nothing may be written
            juce::String status;
        };
        // Worked examples: "Drums/Kick #1" loses '/' and '#' and becomes "DrumsKick 1"; "Loud *"
        // loses '*' and then its trailing space. "Default*" cleans to a factory name and is
        // refused, while "default" differs only in case and is saved.
        const Case cases[] = {
            { "b1", "b1", "Saved as \"b1\"" },
            { "A10", "A10", "Saved as \"A10\"" },
            { "a2", "a2", "Saved as \"a2\"" },
            { "  padded name  ", "padded name", "Saved as \"padded name\"" },
            { "Drums/Kick #1", "DrumsKick 1", "Saved as \"DrumsKick 1\"" },
            { "Loud *", "Loud", "Saved as \"Loud\"" },
            { "", nullptr, "Not saved: type a name first" },
            { "   ", nullptr, "Not saved: type a name first" },
            { "?*:|", nullptr, "Not saved: the name has no usable characters" },
            { ".hidden", nullptr, "Not saved: names cannot start with \".\"" },
            { "..", nullptr, "Not saved: names cannot start with \".\"" },
            { "Default", nullptr, "Not saved: \"Default\" is a factory preset" },
            { " Vocals - Air ", nullptr, "Not saved: \"Vocals - Air\" is a factory preset" },
            { "Default*", nullptr, "Not saved: \"Default\" is a factory preset" },
            { "default", "default", "Saved as \"default\"" }, // factory names compare exactly
        };

        for (const auto& c : cases)
        {
            // These snapshots prove that a refused save changes neither the rows nor the current
            // preset.
            const auto rowsBefore = f.panel.getItems().joinIntoString("|");
            const auto currentBefore = f.processor.presetManager.getCurrentPresetName();
            f.save(c.typed);

            // The field is never cleared, whether the save went through or was refused.
            EXPECT_EQ(f.nameField().getText(), c.typed) << "the field keeps what was typed";
            EXPECT_EQ(f.panel.getStatus(), c.status) << "'" << c.typed << "'";
            if (c.saved == nullptr)
            {
                EXPECT_EQ(f.panel.getItems().joinIntoString("|"), rowsBefore) << "'" << c.typed << "'";
                // The files on disk and the user rows must stay in step even when nothing is
                // saved.
                EXPECT_EQ(filesIn(f.folder), f.userRows()) << "'" << c.typed << "'";
                EXPECT_EQ(f.processor.presetManager.getCurrentPresetName(), currentBefore) << "'" << c.typed << "'";
            }
            else
            {
                EXPECT_TRUE(f.panel.getItems().contains(c.saved)) << c.saved;
                EXPECT_EQ(f.processor.presetManager.getCurrentPresetName(), c.saved);
                EXPECT_TRUE(f.folder.folder.getChildFile(juce::String(c.saved) + ".qopreset").existsAsFile());
            }

            // Typing again clears the message.
            f.type(c.typed + "x");
            EXPECT_EQ(f.panel.getStatus(), "") << "'" << c.typed << "'";
        }

        // Natural order ignores case here: "a2" comes before "A10" because 2 is less than 10, and
        // "default" comes before "DrumsKick 1".
        EXPECT_EQ(f.userRows(), "a2|A10|b1|default|DrumsKick 1|Loud|padded name");
        EXPECT_EQ(filesIn(f.folder), f.userRows());
    }

    TEST(PresetPanel, AskBeforeReplacingAStoredNameAndKeepTheFileOnCancel)
    {
        struct Case
        {
            const char* what;
            const char* typed;
            std::function<void(Frame&)> answer;
            bool replaced;
        };
        // Mimics how a key travels: it is offered to the focused component first and then to each
        // parent, until one of them uses it.
        const auto escapeFromFocus = [](Frame& f)
        {
            // The key goes where the focus is (the Save button just clicked) and up its parents.
            const juce::KeyPress escape(juce::KeyPress::escapeKey);
            for (juce::Component* c = &f.button("Save"); c != nullptr; c = c->getParentComponent())
                if (c->keyPressed(escape))
                    break;
        };
        // "Drums/Kick" and "Drums:Kick" both clean to "DrumsKick", so they hit the existing file
        // just as the plain name does. Closing the panel while it asks must drop the question
        // without writing anything.
        const Case cases[] = {
            { "same name, Replace", "DrumsKick",
              [](Frame& f) { Frame::clickOn(f.panel.getConfirmOverlay().confirmButton); }, true },
            { "a name that stores as it, Replace", "Drums/Kick",
              [](Frame& f) { Frame::clickOn(f.panel.getConfirmOverlay().confirmButton); }, true },
            { "Cancel", "Drums/Kick", [](Frame& f) { Frame::clickOn(f.panel.getConfirmOverlay().cancelButton); },
              false },
            { "Escape", "Drums:Kick", escapeFromFocus, false },
            { "panel closed", "DrumsKick", [](Frame& f) { f.reopen(); }, false },
        };

        for (const auto& c : cases)
        {
            Frame f;
            // The file is saved while midGain is 2, and midGain is set to -6 before the new save.
            // A replace therefore changes the file's text, so comparing the text shows whether
            // anything was written.
            setPlain(f.processor, "midGain", 2.0f);
            addUserPreset(f.processor, "DrumsKick");
            const auto file = f.folder.folder.getChildFile("DrumsKick.qopreset");
            const auto before = file.loadFileAsString();
            // Reopens so the panel lists the file that was added behind its back.
            f.reopen();

            setPlain(f.processor, "midGain", -6.0f);
            f.typeAndSave(c.typed);
            auto& overlay = f.panel.getConfirmOverlay();
            ASSERT_TRUE(overlay.isAsking()) << c.what;
            EXPECT_EQ(overlay.getQuestion(), "Replace the preset \"DrumsKick\"?") << c.what;
            EXPECT_EQ(file.loadFileAsString(), before) << "nothing is written before the answer: " << c.what;

            c.answer(f);
            EXPECT_FALSE(overlay.isAsking()) << c.what;
            EXPECT_EQ(file.loadFileAsString() != before, c.replaced) << c.what;
            EXPECT_EQ(filesIn(f.folder), "DrumsKick") << c.what;
            // Without a replace the current preset stays "", because addUserPreset put the
            // reference back after saving.
            EXPECT_EQ(f.processor.presetManager.getCurrentPresetName(), c.replaced ? "DrumsKick" : "") << c.what;
            EXPECT_EQ(f.panel.getStatus(), c.replaced ? "Saved as \"DrumsKick\"" : "") << c.what;
        }
    }

    TEST(PresetPanel, EachRowLoadsAndDeletesItsOwnFile)
    {
        // Beside each file lies the file its name would clean to; a row must never reach that one.
        const juce::String names[] = { "Kick #2", "a,b", "me@home",
                                       "x;y",     "up^", juce::String::repeatedString("L", 150),
                                       "Default" };
        // Each name is tried in its own Frame. The neighbour file uses the name as
        // createLegalFileName cleans it; "Default" cleans to itself, so its neighbour becomes
        // "Default other". The lowGain value, 3 in the name's own file and -4 in the neighbour,
        // shows which file was loaded.
        for (const auto& name : names)
        {
            Frame f;
            // A fresh Frame's folder may not exist yet, so it is created before the files are
            // written.
            ASSERT_TRUE(f.folder.folder.createDirectory());
            const auto own = f.folder.folder.getChildFile(name + ".qopreset");
            const auto cleaned = juce::File::createLegalFileName(name);
            const auto other =
                f.folder.folder.getChildFile((cleaned == name ? name + " other" : cleaned) + ".qopreset");
            ASSERT_TRUE(own.replaceWithText("<PARAMS><PARAM id=\"lowGain\" value=\"3\"/></PARAMS>"));
            ASSERT_TRUE(other.replaceWithText("<PARAMS><PARAM id=\"lowGain\" value=\"-4\"/></PARAMS>"));
            f.reopen();

            // Searching from factoryCount finds the user row "Default" rather than the factory row
            // with the same name.
            const int row = f.panel.getItems().indexOf(name, false, factoryCount);
            ASSERT_GE(row, factoryCount) << name;
            f.clickRow(row);
            EXPECT_FLOAT_EQ(plain(f.processor, "lowGain"), 3.0f) << name;
            EXPECT_EQ(f.processor.presetManager.getCurrentPresetName(), name);

            // A user row that carries a factory name is drawn as the user's, without the tag.
            Canvas canvas(270, 24, 3.0f);
            f.panel.paintListBoxItem(row, canvas.g(), 270, 24, false);
            EXPECT_EQ(canvas.count({ 200, 0, 60, 24 }, theme.textDisabled, 12), 0) << name;

            // Reopening selects the loaded preset's row again, and that is the row Delete acts on.
            f.reopen();
            f.clickOn(f.button("Delete"));
            auto& overlay = f.panel.getConfirmOverlay();
            ASSERT_TRUE(overlay.isAsking()) << name;
            EXPECT_EQ(overlay.getQuestion(), "Delete the preset \"" + name + "\"?");
            // Cancel comes first and must keep the file; the real delete follows through
            // pressDelete.
            Frame::clickOn(overlay.cancelButton);
            EXPECT_TRUE(own.existsAsFile()) << "Cancel keeps it: " << name;

            f.pressDelete();
            EXPECT_FALSE(own.exists()) << name;
            // Only the row's own file goes; its neighbour, whose name the cleaned name would
            // reach, stays.
            EXPECT_TRUE(other.existsAsFile()) << name;
            EXPECT_EQ(f.panel.getStatus(), "Deleted \"" + name + "\"");
            // Deleting the loaded preset leaves the values unsaved, not named after another preset.
            EXPECT_EQ(f.processor.presetManager.getCurrentPresetName(), "");
        }
    }

    TEST(PresetPanel, ConfirmationIsDrawnOverThePanel)
    {
        Frame f;
        // The preset is added while the panel is closed, so it is listed on reopening. Clicking
        // loads it, reopening keeps its row selected, and Delete opens a question that is left
        // open for the render.
        f.reopen([&] { addUserPreset(f.processor, "Bright Vocal Bus"); });
        f.click("Bright Vocal Bus");
        f.reopen();
        f.clickOn(f.button("Delete"));
        auto& overlay = f.panel.getConfirmOverlay();
        ASSERT_TRUE(overlay.isAsking());

        for (const float scale : { 1.0f, 2.0f })
        {
            const auto view = f.panel.getBounds().toFloat();
            // The canvas is the panel's size, and shifting the origin paints the whole root with
            // the panel's corner at the canvas origin, so the overlay is drawn with the root's
            // clipping as it would be in the window.
            Canvas canvas((int)view.getWidth(), (int)view.getHeight(), scale);
            canvas.g().setOrigin(-view.getPosition().toInt());
            f.root.paintEntireComponent(canvas.g(), false);
            canvas.save("preset-panel-confirm-x" + juce::String(scale));

            const auto card = overlay.cardBounds().toFloat();
            // A point 6 units in and 20 down inside the card must show the card's surface colour;
            // the band 12 units in and 40 tall at the card's top must hold question text.
            EXPECT_TRUE(Canvas::near(canvas.at(card.getX() + 6.0f, card.getY() + 20.0f), theme.surface, 4)) << scale;
            EXPECT_GT(canvas.count(card.reduced(12.0f).withHeight(40.0f), theme.textPrimary, 40), 0) << scale;
            const auto confirm = overlay.confirmButton.getBounds().toFloat();
            // Either check passing is accepted for the confirm button.
            EXPECT_TRUE(overlay.confirmButton.isShowing() || overlay.confirmButton.isVisible());
            EXPECT_TRUE(card.contains(confirm)) << scale;
        }
    }

    TEST(PresetPanel, ReportsASaveTheFolderRefuses)
    {
        Frame f;
        // A folder (not empty, so it cannot simply be replaced) where the file must go.
        ASSERT_TRUE(f.folder.folder.getChildFile("Blocked.qopreset").getChildFile("inside").create());
        f.save("Blocked");
        EXPECT_EQ(f.panel.getStatus(), "Could not save \"Blocked\"");
        // A failed save leaves the current preset unset.
        EXPECT_EQ(f.processor.presetManager.getCurrentPresetName(), "");
    }

    TEST(PresetPanel, DeleteRemovesTheSelectedPresetEvenAfterTheRowsMoved)
    {
        struct Case
        {
            const char* what;
            juce::StringArray users;
            const char* clicked; // nullptr: nothing selected
            std::function<void(Frame&)> before;
            const char* remaining; // user presets left, joined by "|"
        };
        // Traces: in "a second press", the first delete removes "m" and the second finds nothing,
        // leaving "z". In "a file added while closed", "a" sorts above "m" and shifts its row, yet
        // the delete still removes "m", leaving "a". A factory row, or no selection at all,
        // deletes nothing.
        const Case cases[] = {
            { "selected user row", { "m", "z" }, "m", {}, "z" },
            { "a second press deletes nothing more", { "m", "z" }, "m", [](Frame& f) { f.pressDelete(); }, "z" },
            { "a save selects the saved preset", { "m" }, "m", [](Frame& f) { f.save("c"); }, "m" },
            { "a file added while closed put a row above it",
              { "m" },
              "m",
              [](Frame& f) { f.reopen([&] { addUserPreset(f.processor, "a"); }); },
              "a" },
            { "the selected file went away while closed",
              { "m", "z" },
              "m",
              [](Frame& f) { f.reopen([&] { f.folder.folder.getChildFile("m.qopreset").deleteFile(); }); },
              "z" },
            { "factory row", { "m" }, "Default", {}, "m" },
            { "nothing selected", { "m" }, nullptr, {}, "m" },
        };

        for (const auto& c : cases)
        {
            Frame f;
            // The user presets are added while the panel is closed, so they are listed when it
            // opens.
            f.reopen(
                [&]
                {
                    for (const auto& name : c.users)
                        addUserPreset(f.processor, name);
                });
            if (c.clicked != nullptr)
                f.click(c.clicked);
            if (c.before)
                c.before(f);
            // The factory names are fetched before the delete, so the check afterwards shows that
            // the first factoryCount rows are unchanged.
            const auto factoryRows = f.processor.presetManager.getFactoryPresetNames();

            f.pressDelete();
            EXPECT_EQ(filesIn(f.folder), c.remaining) << c.what;
            EXPECT_EQ(f.userRows(), c.remaining) << c.what;
            // Builds a StringArray from the first factoryCount items only.
            EXPECT_EQ(juce::StringArray(f.panel.getItems().begin(), factoryCount).joinIntoString("|"),
                      factoryRows.joinIntoString("|"))
                << c.what;
        }
    }

    TEST(PresetPanel, SelectionFollowsItsNameAcrossRefreshes)
    {
        Frame f;
        f.reopen([&] { addUserPreset(f.processor, "m"); });
        f.click("m");
        ASSERT_EQ(f.selectedName(), "m");

        // The save clicks Save and answers any question; the new file "c" becomes both the current
        // preset and the selected row.
        f.save("c");
        EXPECT_EQ(f.selectedName(), "c") << "a save selects what it saved";
        // Opening selects the current preset, which the save made "c".
        f.reopen([&] { addUserPreset(f.processor, "b"); });
        EXPECT_EQ(f.selectedName(), "c");
        // Once the current preset's file is gone, opening selects no row at all.
        f.reopen([&] { f.folder.folder.getChildFile("c.qopreset").deleteFile(); });
        EXPECT_EQ(f.list().getNumSelectedRows(), 0);
    }

    /** Whether the row shows whole in the list's visible area. */
    bool rowShowsWhole(Frame& f, int row)
    {
        auto& l = f.list();
        // Uses the row's rectangle in the list's own coordinates; the row shows whole only when
        // the whole rectangle lies inside the list's bounds.
        return juce::Rectangle<int>(0, 0, l.getWidth(), l.getHeight()).contains(l.getRowPosition(row, true));
    }

    TEST(PresetPanel, OpeningAndSavingSelectTheCurrentPresetInView)
    {
        struct Case
        {
            const char* what;
            std::function<void(Frame&)> act;
            const char* selected; // nullptr: no row
        };
        // "u02" already exists, so its save is answered with Replace. "u/40" is stored as "u40",
        // which becomes a new row after u30, and that is the row that must be selected.
        const Case cases[] = {
            { "opened with a user preset current",
              [](Frame& f) { f.reopen([&] { ASSERT_TRUE(f.processor.presetManager.loadPreset("u30")); }); }, "u30" },
            { "opened with a factory preset current",
              [](Frame& f) { f.reopen([&] { ASSERT_TRUE(f.processor.presetManager.loadPreset("Vocals - Air")); }); },
              "Vocals - Air" },
            { "opened with no preset current", [](Frame& f) { f.reopen(); }, nullptr },
            { "opened after the current preset's file went",
              [](Frame& f)
              {
                  ASSERT_TRUE(f.processor.presetManager.loadPreset("u30"));
                  f.reopen([&] { f.folder.folder.getChildFile("u30.qopreset").deleteFile(); });
              },
              nullptr },
            { "saved under a new name", [](Frame& f) { f.save("u15 new"); }, "u15 new" },
            { "saved over a listed preset", [](Frame& f) { f.save("u02"); }, "u02" },
            { "saved with a name that stores otherwise", [](Frame& f) { f.save("u/40"); }, "u40" },
        };

        for (const auto& c : cases)
        {
            Frame f;
            // More rows than the list shows, scrolled to the top.
            f.reopen(
                [&]
                {
                    // Thirty names padded to two digits give 49 rows in total, far more than the
                    // list shows at once, so a selected row near the end must be scrolled into
                    // view.
                    for (int i = 1; i <= 30; ++i)
                        addUserPreset(f.processor, "u" + juce::String(i).paddedLeft('0', 2));
                });
            // Starting scrolled to the top means that a row such as u30, at index 48, is only
            // visible if opening or saving scrolls to it.
            f.list().scrollToEnsureRowIsOnscreen(0);
            c.act(f);

            if (c.selected == nullptr)
            {
                EXPECT_EQ(f.list().getNumSelectedRows(), 0) << c.what;
                // Nothing is selected, so the row checks are skipped.
                continue;
            }
            const int row = f.panel.getItems().indexOf(c.selected);
            ASSERT_GE(row, 0) << c.what;
            EXPECT_EQ(f.list().getNumSelectedRows(), 1) << c.what;
            EXPECT_EQ(f.selectedName(), c.selected) << c.what;
            EXPECT_TRUE(rowShowsWhole(f, row)) << c.what;
        }
    }

    TEST(PresetPanel, DeleteWithNoRowSelectedSaysWhy)
    {
        Frame f;
        f.reopen([&] { addUserPreset(f.processor, "m"); });
        // In a fresh Frame the current preset is "", so opening selects no row.
        ASSERT_EQ(f.list().getNumSelectedRows(), 0);
        f.clickOn(f.button("Delete"));
        EXPECT_FALSE(f.panel.getConfirmOverlay().isAsking());
        EXPECT_EQ(f.panel.getStatus(), "Not deleted: select a preset first");
        EXPECT_EQ(filesIn(f.folder), "m");
    }

    TEST(PresetPanel, AFileAddedWhileClosedShowsOnReopening)
    {
        Frame f;
        f.panel.setVisible(false);
        addUserPreset(f.processor, "Late");
        // While the panel is hidden its items are not refreshed; the new file only appears when
        // the panel is shown.
        EXPECT_FALSE(f.panel.getItems().contains("Late"));
        f.panel.setVisible(true);
        EXPECT_EQ(f.userRows(), "Late");
    }

    TEST(PresetPanel, ARowClickLoadsAndReportsWhetherOrNotTheLoadWorked)
    {
        struct Case
        {
            const char* name;
            bool fileGoneBeforeClick;
            float lowGain; // after the click
            const char* current;
        };
        // The user preset "Warm" stores lowGain 4, and the factory preset "Master - Tilt Warm"
        // sets it to 1.5. In the third case Warm's file is gone, so the load fails: the values and
        // the current preset stay those of the factory preset, yet the callback still fires once
        // and the row is still selected.
        const Case cases[] = {
            { "Creative - Telephone", false, -12.0f, "Creative - Telephone" },
            { "Warm", false, 4.0f, "Warm" },
            { "Warm", true, 1.5f, "Master - Tilt Warm" },
        };

        for (const auto& c : cases)
        {
            Frame f;
            auto& presets = f.processor.presetManager;
            setPlain(f.processor, "lowGain", 4.0f);
            addUserPreset(f.processor, "Warm");
            ASSERT_TRUE(presets.loadPreset("Master - Tilt Warm")); // low gain 1.5 dB
            f.reopen();
            if (c.fileGoneBeforeClick)
                f.folder.folder.getChildFile("Warm.qopreset").deleteFile();

            int chosen = 0;
            // Counts every call, so a click that loads twice or not at all shows up in the count.
            f.panel.onPresetChosen = [&] { ++chosen; };
            // setText with false sends no change message. The click must leave the typed text in
            // place.
            f.nameField().setText("typed", false);
            f.click(c.name);

            EXPECT_EQ(chosen, 1) << c.name;
            EXPECT_FLOAT_EQ(plain(f.processor, "lowGain"), c.lowGain) << c.name;
            EXPECT_EQ(presets.getCurrentPresetName(), c.current) << c.name;
            EXPECT_EQ(f.selectedName(), c.name);
            EXPECT_EQ(f.nameField().getText(), "typed");
        }
    }

    TEST(PresetPanel, UndoAfterAPresetClickTakesBackTheLoadAlone)
    {
        // Whether or not the tree's timer took in the knob edit before the click.
        for (const bool editTakenIn : { false, true })
        {
            Frame f;
            // Uses the undo manager of the processor's state.
            auto& undo = f.processor.stateManager.undoManager;
            auto* mid = f.processor.stateManager.parameterFor("midGain");

            // Starting a transaction and wrapping the edit in a change gesture puts the knob edit
            // in its own undo step, apart from the preset load that follows.
            undo.beginNewTransaction(); // as a knob does when a drag starts
            mid->beginChangeGesture();
            setPlain(f.processor, "midGain", 5.0f);
            mid->endChangeGesture();
            if (editTakenIn)
                (void)f.processor.stateManager.apvts.copyState();

            f.click("Creative - Telephone");
            // Loading "Creative - Telephone" sets midGain to 6.
            ASSERT_FLOAT_EQ(plain(f.processor, "midGain"), 6.0f);

            undo.undo();
            // One undo must return all five parameters to their values from before the click:
            // midGain to the knob's 5, and the others to the values listed here.
            const std::pair<const char*, float> afterUndo[] = {
                { "midGain", 5.0f },    { "hpf", 20.0f },     { "lowGain", 0.0f },
                { "midFreq", 1000.0f }, { "highGain", 0.0f },
            };
            for (const auto& [id, value] : afterUndo)
                EXPECT_FLOAT_EQ(plain(f.processor, id), value) << id << (editTakenIn ? " (edit taken in)" : "");

            // The second undo then takes back the knob edit, leaving midGain at 0.
            undo.undo();
            EXPECT_FLOAT_EQ(plain(f.processor, "midGain"), 0.0f) << (editTakenIn ? "(edit taken in)" : "");
        }
    }

    TEST(PresetPanel, LaysOutListNameFieldAndButtons)
    {
        Frame f;
        // Worked layout for a 290 by 260 panel: margins of 10 and gaps of 6. The field runs from
        // 10 to 148, Save from 154 to 214 and Delete from 220 to 280, leaving 10 on the right.
        // Vertically the list runs from 10 to 214, and the field and buttons from 220 to 250.
        const std::pair<juce::Component*, juce::Rectangle<int>> expected[] = {
            { &f.list(), { 10, 10, 270, 204 } },
            { &f.nameField(), { 10, 220, 138, 30 } },
            { &f.button("Save"), { 154, 220, 60, 30 } },
            { &f.button("Delete"), { 220, 220, 60, 30 } },
        };
        for (const auto& [component, bounds] : expected)
            EXPECT_EQ(component->getBounds(), bounds) << component->getName();

        // Too small for its parts: nothing gets a negative size.
        f.panel.setSize(50, 30);
        for (auto* c : f.panel.getChildren())
            EXPECT_TRUE(c->getWidth() >= 0 && c->getHeight() >= 0);
    }

    TEST(PresetPanel, PaintsRowsWithTagHighlightAndTheirColours)
    {
        Frame f;
        f.reopen([&] { addUserPreset(f.processor, "Kick 2"); });
        // Row 0 is the first factory row and row factoryCount is the only user row.
        const int factoryRow = 0, userRow = factoryCount;

        struct Case
        {
            int row;
            bool selected;
            juce::Colour nameColour;
            bool tagged;
        };
        // Factory names use the secondary text colour and carry the tag; user names use the
        // primary text colour and carry no tag. Selection changes neither.
        const Case cases[] = {
            { factoryRow, false, theme.textSecondary, true },
            { factoryRow, true, theme.textSecondary, true },
            { userRow, false, theme.textPrimary, false },
            { userRow, true, theme.textPrimary, false },
        };
        for (const float scale : { 1.0f, 3.0f })
            for (const auto& c : cases)
            {
                const auto label = juce::String(c.row) + (c.selected ? " selected" : "") + " x" + juce::String(scale);
                Canvas canvas(270, 24, scale);
                f.panel.paintListBoxItem(c.row, canvas.g(), 270, 24, c.selected);

                // The highlight keeps one unit free above and below.
                EXPECT_TRUE(canvas.isClear({ 100, 0, 80, 1 })) << label;
                EXPECT_TRUE(canvas.isClear({ 100, 23, 80, 1 })) << label;
                if (c.selected)
                    EXPECT_EQ(canvas.count({ 100, 1, 80, 22 }, theme.accentSoft, 1), (int)(80 * 22 * scale * scale))
                        << label;
                else
                    EXPECT_TRUE(canvas.isClear({ 100, 0, 80, 24 })) << label;

                // The text colours are checked only at scale 3.
                if (scale > 1.0f)
                {
                    EXPECT_GT(canvas.count({ 10, 0, 60, 24 }, c.nameColour, 12), 0) << label;
                    EXPECT_EQ(canvas.count({ 200, 0, 60, 24 }, theme.textDisabled, 12) > 0, c.tagged) << label;
                }
            }

        Canvas outside(270, 24);
        // Row 20 lies past the 20 items (19 factory rows and one user row), so nothing is painted
        // even when it is asked to draw the row selected.
        f.panel.paintListBoxItem(userRow + 1, outside.g(), 270, 24, true);
        EXPECT_TRUE(outside.isClear({ 0, 0, 270, 24 }));
    }

    TEST(PresetPanel, RendersOpenWithUserPresetsAndASelectedRow)
    {
        Frame f;
        f.reopen(
            [&]
            {
                // "Kick 2" and "Kick 10" test natural order, and the long last name tests how a
                // name too wide for its row is drawn.
                for (const char* name :
                     { "Bright Vocal Bus", "Kick 2", "Kick 10", "Late Night Radio Voice With Extra Air" })
                    addUserPreset(f.processor, name);
            });
        f.click("Kick 2");
        // Row factoryCount + 3 is the long name's row, which sorts last, so the saved image shows
        // it.
        f.list().scrollToEnsureRowIsOnscreen(factoryCount + 3);

        for (const float scale : { 1.0f, 2.0f })
        {
            constexpr float margin = 16.0f;
            // The view is widened by 16 units on every side, so the window around the panel is
            // painted too.
            const auto view = f.panel.getBounds().toFloat().expanded(margin);
            Canvas canvas((int)view.getWidth(), (int)view.getHeight(), scale);
            canvas.g().setOrigin(-view.getPosition().toInt());
            f.root.paintEntireComponent(canvas.g(), false);
            canvas.save("preset-panel-x" + juce::String(scale));

            // Body, outline and the untouched window around it.
            EXPECT_TRUE(Canvas::near(canvas.at(margin + 145.0f, margin + 0.5f), theme.panelStroke, 24)) << scale;
            EXPECT_TRUE(Canvas::near(canvas.at(margin + 4.0f, margin + 130.0f), theme.well)) << scale;
            EXPECT_TRUE(Canvas::near(canvas.at(4.0f, 4.0f), theme.bg0)) << scale;
            // 262 is 2 units below the panel's 260-unit height, outside the panel, where only the
            // window colour may show.
            EXPECT_TRUE(Canvas::near(canvas.at(margin + 145.0f, margin + 262.0f), theme.bg0)) << scale;
            // The selected row's highlight, blended over the panel's body.
            const auto highlight = theme.well.overlaidWith(theme.accentSoft);
            // The highlight is drawn over the well colour, so the test looks for the blended
            // colour anywhere in the list's area.
            EXPECT_GT(canvas.count({ margin + 10.0f, margin + 10.0f, 270, 204 }, highlight, 2), 0) << scale;
            // The name field is a pill like the buttons: body colour in its corners.
            const auto field = f.nameField().getBounds().toFloat() + juce::Point<float>(margin, margin);
            // The field's very corner must show the body colour behind it, while a point 4 units
            // in at mid-height shows the field's own surface.
            EXPECT_TRUE(Canvas::near(canvas.at(field.getX() + 0.5f, field.getY() + 0.5f), theme.well, 4)) << scale;
            EXPECT_TRUE(Canvas::near(canvas.at(field.getX() + 4.0f, field.getCentreY()), theme.surface, 4)) << scale;
        }
    }
    /** Physical pixel rows, top to bottom, of the logical area that hold ink: a pixel far from the
    panel's body colour. */
    std::vector<bool> inkRows(const Canvas& canvas, juce::Rectangle<float> area)
    {
        // Scales the logical area to physical pixels and rounds it outward to whole pixels.
        const auto physical = (area * canvas.scale()).getSmallestIntegerContainer();
        std::vector<bool> rows;
        for (int y = physical.getY(); y < physical.getBottom(); ++y)
        {
            bool ink = false;
            for (int x = physical.getX(); x < physical.getRight() && !ink; ++x)
                ink = Canvas::difference(canvas.pixel(x, y), theme.well) > 80;
            rows.push_back(ink);
        }
        return rows;
    }

    TEST(PresetPanel, TheStatusLineSitsClearOfTheRows)
    {
        // Scrolled by rows (as the wheel and the arrow keys do) the list shows whole rows; scrolled
        // anywhere (the scroll bar), a row may be cut at the list's foot, but the status line
        // stays apart from it.
        for (const int scroll : { 0, 24, 8, 16 })
        {
            Frame f;
            f.reopen(
                [&]
                {
                    for (int i = 1; i <= 30; ++i)
                        addUserPreset(f.processor, "Preset " + juce::String(i));
                });
            // "Preset 1" already exists, so the save is answered with Replace, and it leaves a
            // status line to look for.
            f.save("Preset 1");
            ASSERT_EQ(f.panel.getStatus(), "Saved as \"Preset 1\"");
            auto& l = f.list();
            // Setting the viewport's position moves the list by raw units, as dragging the scroll
            // bar does, rather than by whole rows.
            l.getViewport()->setViewPosition(0, scroll);

            for (const float scale : { 1.0f, 2.0f })
            {
                const auto label = "scrolled " + juce::String(scroll) + " at " + juce::String(scale);
                Canvas canvas(f.panel.getWidth(), f.panel.getHeight(), scale);
                f.panel.paintEntireComponent(canvas.g(), false);
                if (scroll == 0)
                    canvas.save("preset-panel-status-x" + juce::String(scale));

                // Left of the scroll bar, from the list's top to the name field's.
                const juce::Rectangle<float> band((float)l.getX(), (float)l.getY(), (float)l.getWidth() - 16.0f,
                                                  (float)(f.nameField().getY() - l.getY()));
                const auto ink = inkRows(canvas, band);
                // Uses the list's height as laid out at paint time, converted to a physical row
                // index within the band.
                const int listFoot = juce::roundToInt((float)l.getHeight() * scale);

                if (scroll % 24 == 0)
                {
                    // With whole-row scrolls, the last pixel row of the list must hold no ink.
                    EXPECT_FALSE(ink[(size_t)listFoot - 1]) << label << ": a row cut at the list's foot";
                }
                // The status text lies below the list, clear of its foot.
                int statusTop = listFoot;
                // Walks down from the list's foot to the first row with ink, which is taken as the
                // top of the status text.
                while (statusTop < (int)ink.size() && !ink[(size_t)statusTop])
                    ++statusTop;
                ASSERT_LT(statusTop, (int)ink.size()) << label << ": no status text";
                // The gap is converted back to logical units and must be at least 6.
                EXPECT_GE((float)(statusTop - listFoot) / scale, 6.0f) << label;
            }
        }
    }

    /** The panel in a window of the X display (ctest runs *OnScreen* tests under xvfb-run), opened
        as a click opens it: keys enter through the window's peer and reach the focused component
        and its parents, with messages dispatched after each. */
    struct PanelOnScreen
    {
        // Adds the user presets while the panel is closed, then hides the panel, so it can be
        // shown only after the window has taken keyboard input, the way a click opens it.
        explicit PanelOnScreen(int userPresets = 0)
        {
            f.reopen(
                [&]
                {
                    for (int i = 1; i <= userPresets; ++i)
                        addUserPreset(f.processor, "u" + juce::String(i).paddedLeft('0', 2));
                });
            f.panel.setVisible(false);
            // A chosen preset also hides the panel, so a load closes it, and tests check isVisible
            // to see this.
            f.panel.onPresetChosen = [this]
            {
                ++chosen;
                f.panel.setVisible(false);
            };
            // With no display the window does not show; the constructor stops here, and each test
            // asserts isShowing before going on.
            if (!screen.isShowing())
                return;
            screen.takeKeyboardInput();
            f.panel.setVisible(true);
            // Runs pending messages so that the focus has settled on the list before the first
            // key.
            test::OnScreen::dispatchPending();
        }

        bool key(int code, juce::juce_wchar character = 0, juce::ModifierKeys mods = {})
        {
            // Returns whether some component used the key.
            return screen.key(juce::KeyPress(code, mods, character));
        }
        // Sends the character both as the key code and as the text character.
        bool letter(char c) { return key(c, (juce::juce_wchar)c); }
        // Returns "" unless exactly one row is selected.
        juce::String selected() { return f.list().getNumSelectedRows() == 1 ? f.selectedName() : juce::String(); }
        juce::String current() const { return f.processor.presetManager.getCurrentPresetName(); }
        bool canUndo() const { return f.processor.stateManager.undoManager.canUndo(); }
        static juce::Component* focused() { return juce::Component::getCurrentlyFocusedComponent(); }

        // f must be declared before screen, because screen is built from f.root and f.lookAndFeel.
        Frame f;
        test::OnScreen screen{ f.root, &f.lookAndFeel };
        int chosen = 0;
    };

    TEST(PresetPanelOnScreen, ArrowsAndLettersMoveTheSelectionIntoViewAndLoadNothing)
    {
        PanelOnScreen s(30);
        ASSERT_TRUE(s.screen.isShowing()) << "no X display: run under xvfb-run, as ctest does";
        // Showing the panel gives the keyboard focus to the list.
        EXPECT_EQ(s.focused(), &s.f.list()) << "an opened panel's list has the keys";

        struct Step
        {
            std::function<bool()> press;
            const char* selected;
        };
        // Trace: the first Down from no selection picks row 0. Up at the top stays where it is.
        // Each letter moves to the next row below the current one whose name begins with it,
        // without regard to case. "z" matches nothing and leaves the selection alone. "d" from u30
        // goes round to "Default".
        const Step steps[] = {
            { [&] { return s.key(juce::KeyPress::downKey); }, "Default" },
            { [&] { return s.key(juce::KeyPress::downKey); }, "Vocals - Air" },
            { [&] { return s.key(juce::KeyPress::upKey); }, "Default" },
            { [&] { return s.key(juce::KeyPress::upKey); }, "Default" },
            { [&] { return s.letter('v'); }, "Vocals - Air" },
            { [&] { return s.letter('v'); }, "Vocals - Presence" },
            { [&] { return s.key('D', 'D', juce::ModifierKeys::shiftModifier); }, "Drums - Kick Body" },
            { [&] { return s.letter('d'); }, "Drums - Snare Crack" },
            { [&] { return s.letter('c'); }, "Cleanup - Rumble Cut" },
            { [&] { return s.letter('z'); }, "Cleanup - Rumble Cut" },
            { [&] { return s.letter('u'); }, "u01" },
            { [&] { return s.key(juce::KeyPress::endKey); }, "u30" },
            { [&] { return s.letter('d'); }, "Default" },
            { [&] { return s.letter('u'); }, "u01" },
            { [&] { return s.key(juce::KeyPress::downKey); }, "u02" },
        };
        for (size_t i = 0; i < std::size(steps); ++i)
        {
            SCOPED_TRACE(i);
            // Every key must be reported as used, including Up at the top and "z", even when the
            // selection does not move.
            EXPECT_TRUE(steps[i].press()) << "the key was used";
            EXPECT_EQ(s.selected(), steps[i].selected);
            EXPECT_TRUE(rowShowsWhole(s.f, s.f.panel.getItems().indexOf(steps[i].selected)));
        }

        EXPECT_EQ(s.current(), "") << "moving the selection loads nothing";
        EXPECT_FALSE(s.canUndo());
        EXPECT_EQ(s.chosen, 0);
        EXPECT_TRUE(s.f.panel.isVisible());
    }

    TEST(PresetPanelOnScreen, ReturnLoadsTheSelectedPresetAndEscapeCloses)
    {
        PanelOnScreen s(3);
        ASSERT_TRUE(s.screen.isShowing()) << "no X display: run under xvfb-run, as ctest does";

        // Return with no row selected is not used and loads nothing.
        EXPECT_FALSE(s.key(juce::KeyPress::returnKey)) << "no row selected: nothing to load";
        EXPECT_EQ(s.current(), "");
        // "b" selects a row just above "Bus - Brighten", and Down then moves onto it.
        s.letter('b');
        s.key(juce::KeyPress::downKey);
        ASSERT_EQ(s.selected(), "Bus - Brighten");
        EXPECT_TRUE(s.key(juce::KeyPress::returnKey));
        EXPECT_EQ(s.current(), "Bus - Brighten");
        EXPECT_FLOAT_EQ(plain(s.f.processor, "highGain"), 2.0f);
        EXPECT_EQ(s.chosen, 1);
        EXPECT_FALSE(s.f.panel.isVisible());
        // One undo step, as a click's load.
        s.f.processor.stateManager.undoManager.undo();
        EXPECT_EQ(s.current(), "");
        EXPECT_FLOAT_EQ(plain(s.f.processor, "highGain"), 0.0f);

        for (const bool fromTheField : { false, true })
        {
            SCOPED_TRACE(fromTheField ? "from the name field" : "from the list");
            // The panel is shown again on each pass, because Escape closes it.
            s.f.panel.setVisible(true);
            if (fromTheField)
                s.f.nameField().grabKeyboardFocus();
            EXPECT_TRUE(s.key(juce::KeyPress::escapeKey));
            // Closing may come through the message loop, so messages are pumped until the panel is
            // hidden.
            EXPECT_TRUE(qo::test::dispatchUntil([&] { return !s.f.panel.isVisible(); }));
            EXPECT_EQ(s.focused(), nullptr) << "a closed panel keeps no keys";
        }
        EXPECT_EQ(s.current(), "") << "Escape loads nothing";
    }

    TEST(PresetPanelOnScreen, DeleteAsksForAUserPresetAndTheListKeepsTheKeys)
    {
        PanelOnScreen s(3);
        ASSERT_TRUE(s.screen.isShowing()) << "no X display: run under xvfb-run, as ctest does";
        auto& overlay = s.f.panel.getConfirmOverlay();

        // A factory row: nothing asked, nothing deleted, the status says why.
        s.letter('d');
        EXPECT_TRUE(s.key(juce::KeyPress::deleteKey));
        EXPECT_FALSE(overlay.isAsking());
        EXPECT_EQ(s.f.panel.getStatus(), "Factory presets cannot be deleted");

        struct Answer
        {
            const char* what;
            std::function<void()> give;
            const char* files;
        };
        // Return must come last: Escape and Cancel each keep "u02", which the next round needs to
        // select.
        const Answer answers[] = {
            { "Escape", [&] { s.key(juce::KeyPress::escapeKey); }, "u01|u02|u03" },
            { "Cancel",
              [&]
              { s.screen.click(overlay.cancelButton, overlay.cancelButton.getLocalBounds().getCentre().toFloat()); },
              "u01|u02|u03" },
            { "Return", [&] { s.key(juce::KeyPress::returnKey); }, "u01|u03" },
        };
        for (const auto& a : answers)
        {
            SCOPED_TRACE(a.what);
            // Home, then "u", then Down reaches "u02" from wherever the previous round left the
            // selection.
            s.key(juce::KeyPress::homeKey);
            s.letter('u');
            s.key(juce::KeyPress::downKey);
            ASSERT_EQ(s.selected(), "u02");
            EXPECT_TRUE(s.key(juce::KeyPress::deleteKey));
            ASSERT_TRUE(overlay.isAsking());
            EXPECT_EQ(overlay.getQuestion(), "Delete the preset \"u02\"?");
            EXPECT_EQ(filesIn(s.f.folder), "u01|u02|u03") << "nothing deleted before the answer";
            // Typing a letter now does not move the selection behind the question.
            s.letter('d');
            EXPECT_EQ(s.selected(), "u02");

            a.give();
            EXPECT_FALSE(overlay.isAsking());
            EXPECT_EQ(filesIn(s.f.folder), a.files);
            // After any answer the keyboard focus returns to the list.
            EXPECT_EQ(s.focused(), &s.f.list()) << "the list has the keys again";
            EXPECT_TRUE(s.f.panel.isVisible());
        }
        EXPECT_EQ(s.f.panel.getStatus(), "Deleted \"u02\"");
        EXPECT_EQ(s.f.userRows(), "u01|u03");
    }

    TEST(PresetPanelOnScreen, SavingTheLoadedPresetUnderItsOwnNameDoesNotAsk)
    {
        PanelOnScreen s(2);
        ASSERT_TRUE(s.screen.isShowing()) << "no X display: run under xvfb-run, as ctest does";
        auto& overlay = s.f.panel.getConfirmOverlay();
        const auto u01 = s.f.folder.folder.getChildFile("u01.qopreset");

        // "u" selects u01, and Return loads it, which also hides the panel through the callback;
        // the panel is then shown again.
        s.letter('u');
        s.key(juce::KeyPress::returnKey);
        ASSERT_EQ(s.current(), "u01");
        s.f.panel.setVisible(true);
        // Setting lowGain to 7 makes the overwrite visible in the file's text.
        setPlain(s.f.processor, "lowGain", 7.0f);
        const auto before = u01.loadFileAsString();

        // Its own name, also as typed in another form that stores as it.
        for (const char* typed : { "u01", " u01 ", "u0/1" })
        {
            SCOPED_TRACE(typed);
            s.f.typeAndSave(typed);
            EXPECT_FALSE(overlay.isAsking());
            EXPECT_EQ(s.f.panel.getStatus(), "Saved as \"u01\"");
        }
        EXPECT_NE(u01.loadFileAsString(), before);
        // Resetting lowGain to 0 and reloading the file shows that the saved value, 7, came from
        // the file.
        setPlain(s.f.processor, "lowGain", 0.0f);
        ASSERT_TRUE(s.f.processor.presetManager.loadPreset("u01"));
        EXPECT_FLOAT_EQ(plain(s.f.processor, "lowGain"), 7.0f) << "the file holds the new values";

        // Another preset's name still asks first.
        s.f.typeAndSave("u02");
        EXPECT_TRUE(overlay.isAsking());
        EXPECT_EQ(overlay.getQuestion(), "Replace the preset \"u02\"?");
    }

    /** The pixels of a logical area of the canvas. */
    juce::Image crop(const Canvas& canvas, juce::Rectangle<int> area)
    {
        // Converts the logical area to the physical pixels of the canvas, rounded outward, and
        // cuts them out.
        return canvas.image().getClippedImage((area.toFloat() * canvas.scale()).getSmallestIntegerContainer());
    }

    /** Physical pixels that differ between two images of one size. */
    int differing(const juce::Image& a, const juce::Image& b)
    {
        // Compares pixel by pixel; both images are expected to be the same size.
        int n = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                n += a.getPixelAt(x, y) != b.getPixelAt(x, y);
        return n;
    }

    // Includes 1.25, a scale at which logical units fall between physical pixels.
    constexpr float everyScale[] = { 1.0f, 1.25f, 2.0f };

    /** Types a name into the field and saves it, all by keys and clicks through the window; the
        field, the name's row and the status line as drawn before and after, at every scale. */
    std::vector<juce::Image> typedAndSaved(const juce::String& name, const juce::String& label)
    {
        // The shots come out in a fixed order: the field at each scale, then the row and the
        // status line for each scale in turn, then the question at each scale, twelve in all.
        std::vector<juce::Image> shots;
        PanelOnScreen s;
        if (!s.screen.isShowing())
        {
            ADD_FAILURE() << "no X display: run under xvfb-run, as ctest does";
            return shots;
        }
        auto& field = s.f.nameField();
        // Clicking through the window gives the field the keyboard focus, as a user's click would.
        s.screen.click(field, field.getLocalBounds().getCentre().toFloat());
        EXPECT_TRUE(field.hasKeyboardFocus(false)) << label;
        for (auto p = name.getCharPointer(); !p.isEmpty(); ++p)
            s.key(0, *p);
        EXPECT_EQ(field.getText(), name) << label;

        const auto render = [&](const char* stage, float scale)
        {
            Canvas canvas(s.f.panel.getWidth(), s.f.panel.getHeight(), scale);
            s.f.panel.paintEntireComponent(canvas.g(), false);
            canvas.save("preset-panel-" + label + "-" + stage + "-x" + juce::String(scale));
            // The canvas is returned, so the caller can crop it after it has been saved.
            return canvas;
        };
        for (const float scale : everyScale)
            shots.push_back(crop(render("typed", scale), field.getBounds()));

        auto& save = s.f.button("Save");
        s.screen.click(save, save.getLocalBounds().getCentre().toFloat());
        EXPECT_EQ(s.f.panel.getStatus(), "Saved as \"" + name + "\"") << label;
        const int row = s.f.panel.getItems().indexOf(name);
        EXPECT_EQ(s.f.list().getSelectedRow(0), row) << label;

        auto& l = s.f.list();
        // The row's rectangle is in the list's coordinates; adding the list's position puts it in
        // the panel's coordinates, which the canvas uses.
        const auto rowArea = l.getRowPosition(row, true) + l.getPosition();
        // The status strip runs from the list's bottom to the field's top.
        const juce::Rectangle<int> status(l.getX(), l.getBottom(), l.getWidth(), field.getY() - l.getBottom());
        // For each scale the row shot and then the status shot are pushed, which matches the order
        // of places.
        for (const float scale : everyScale)
        {
            const auto canvas = render("saved", scale);
            shots.push_back(crop(canvas, rowArea));
            shots.push_back(crop(canvas, status));
        }

        auto& remove = s.f.button("Delete");
        s.screen.click(remove, remove.getLocalBounds().getCentre().toFloat());
        auto& overlay = s.f.panel.getConfirmOverlay();
        EXPECT_EQ(overlay.getQuestion(), "Delete the preset \"" + name + "\"?") << label;
        for (const float scale : everyScale)
            shots.push_back(crop(render("asked", scale), overlay.cardBounds() + overlay.getPosition()));
        return shots;
    }

    TEST(PresetPanelOnScreen, NamesInEveryScriptShowTheirLettersInTheFieldTheListTheStatusAndTheQuestion)
    {
        // One cache across the panels, as a processor keeps it across editors: the fallback faces
        // are read once.
        const juce::SharedResourcePointer<TypefaceCache> typefaces;
        // The test is skipped unless a fallback face exists for the sample letter.
        if (Typography::fallbackFaceFor(juce::String::fromUTF8("\xe6\x9d\xb1")) == nullptr)
            GTEST_SKIP() << "no font with Chinese or Japanese letters is installed (Debian: fonts-noto-cjk)";

        // Two names alike in all but their letters: drawn as empty boxes they look the same.
        struct Pair
        {
            const char* label;
            juce::String first, second;
        };
        const Pair pairs[] = {
            { "chinese", juce::String::fromUTF8("\xe6\x9d\xb1\xe4\xba\xac"),
              juce::String::fromUTF8("\xe5\xa4\xa7\xe9\x98\xaa") },
            { "japanese", juce::String::fromUTF8("\xe3\x83\x97\xe3\x83\xaa\xe3\x82\xbb\xe3\x83\x83\xe3\x83\x88"),
              juce::String::fromUTF8("\xe3\x83\x9c\xe3\x83\xbc\xe3\x82\xab\xe3\x83\xab\xe3\x82\xba") },
        };
        // These labels follow the order in which typedAndSaved pushes its shots.
        const char* places[] = { "field x1",  "field x1.25", "field x2",       "row x1",
                                 "status x1", "row x1.25",   "status x1.25",   "row x2",
                                 "status x2", "question x1", "question x1.25", "question x2" };
        for (const auto& pair : pairs)
        {
            const auto first = typedAndSaved(pair.first, juce::String(pair.label) + "-1");
            const auto second = typedAndSaved(pair.second, juce::String(pair.label) + "-2");
            ASSERT_EQ(first.size(), std::size(places));
            ASSERT_EQ(second.size(), std::size(places));
            for (size_t i = 0; i < first.size(); ++i)
                EXPECT_GT(differing(first[i], second[i]), 20) << pair.label << ", " << places[i];
        }
    }

    TEST(PresetPanel, LatinNamesKeepTheEditorsFaceInTheList)
    {
        Frame f;
        const juce::String names[] = { juce::String::fromUTF8("Gr\xc3\xb6\xc3\x9f"
                                                              "e"),
                                       "Kick 2", juce::String::fromUTF8("\xe6\x9d\xb1\xe4\xba\xac") };
        f.reopen(
            [&]
            {
                for (const auto& name : names)
                    addUserPreset(f.processor, name);
            });
        // Whether a fallback face is installed decides whether the third name can be checked.
        const bool fallbackInstalled = Typography::fallbackFaceFor(names[2]) != nullptr;
        for (const auto& name : names)
            for (const float scale : everyScale)
            {
                // row holds the panel's painting; asBefore holds a reference drawn by hand with
                // the body font at 13, in the primary text colour, from x 10 across 250 units,
                // centred vertically.
                Canvas row(270, 24, scale), asBefore(270, 24, scale);
                f.panel.paintListBoxItem(f.panel.getItems().indexOf(name), row.g(), 270, 24, false);
                asBefore.g().setColour(theme.textPrimary);
                asBefore.g().setFont(Typography::bodyFont(13.0f));
                asBefore.g().drawText(name, 10, 0, 250, 24, juce::Justification::centredLeft, true);
                const bool latin = name != names[2];
                // The two Latin rows must match the reference pixel for pixel, so they keep the
                // editor's face. The third must differ, showing that another face drew it; when no
                // fallback face is installed, its check is skipped.
                if (latin || fallbackInstalled)
                {
                    EXPECT_EQ(differing(row.image(), asBefore.image()) == 0, latin) << name << " x" << scale;
                }
            }
    }

    TEST(PresetPanelOnScreen, ANameCutAtTheByteBudgetIsTheSameInTheFileTheStatusAndTheHeader)
    {
        PanelOnScreen s;
        ASSERT_TRUE(s.screen.isShowing()) << "no X display: run under xvfb-run, as ctest does";
        // A header on the same processor shows the current preset's name, so the stored name can
        // be compared there too.
        HeaderBar header(s.f.processor, theme);
        header.setLookAndFeel(&s.f.lookAndFeel);
        header.setSize(640, 56);

        // Three bytes a letter and a four-byte one at the front: no byte count lands on a letter's
        // end by chance.
        const auto typed = juce::String::fromUTF8("\xf0\x9d\x84\x9e") +
                           juce::String::repeatedString(juce::String::fromUTF8("\xe6\x9d\xb1\xe4\xba\xac"), 60);
        auto& field = s.f.nameField();
        s.screen.click(field, field.getLocalBounds().getCentre().toFloat());
        for (auto p = typed.getCharPointer(); !p.isEmpty(); ++p)
            s.key(0, *p);
        auto& save = s.f.button("Save");
        s.screen.click(save, save.getLocalBounds().getCentre().toFloat());
        // Calling the header's timer callback directly makes it pick up the new current preset
        // without waiting for its timer.
        header.timerCallback();

        const auto files = s.f.folder.folder.findChildFiles(juce::File::findFiles, false, "*.qopreset");
        // Exactly one file must have been written.
        ASSERT_EQ(files.size(), 1);
        const auto stored = files[0].getFileNameWithoutExtension();
        // 1 + 75 letters are 229 bytes: the budget, cut after a whole letter.
        EXPECT_EQ(stored, typed.substring(0, 76));
        EXPECT_EQ(qo::core::PresetName::utf8Bytes(stored), qo::core::PresetName::maxBytes);
        EXPECT_EQ(s.f.panel.getStatus(), "Saved as \"" + stored + "\"");
        EXPECT_EQ(s.f.panel.getItems().indexOf(stored), s.f.list().getSelectedRow(0));
        // The title carries the full stored name, while the visible text is shortened and ends in
        // "...", its kept part being the start of the stored name.
        EXPECT_EQ(header.presetNameButton.getTitle(), "Preset: " + stored);
        const auto label = header.presetNameButton.getButtonText();
        ASSERT_TRUE(label.endsWith("...")) << label;
        EXPECT_TRUE(stored.startsWith(label.dropLastCharacters(3))) << label;
        header.setLookAndFeel(nullptr);
    }
} // namespace
} // namespace qo::gui
