// The lookup lists on the settings panel: choosing, inserting, modifying.

#include "support/MainWindowFixture.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <map>
#include <string>

using namespace quadrilo;
using namespace quadrilo::testsupport;
using quadrilo::store::CellValue;
namespace layout = quadrilo::store::layout;
using Kind = RecordedBox::Kind;

namespace {

// Collects the display texts of a combo's entries in index order, so a test can compare a whole
// list with one EXPECT_EQ. An empty combo gives an empty list.
QStringList items(const QComboBox& combo)
{
    QStringList list;
    for (int i = 0; i < combo.count(); ++i)
        list << combo.itemText(i);
    return list;
}

// The exact style sheet expected on an edit box while an existing entry is being edited. It is
// compared as a whole string, so any change in spacing or colour syntax fails every check that
// uses it.
const QString kYellow = s("QLineEdit { background-color: rgb(255, 255, 0); }");

class LookupListsWindow : public MainWindowTest {
protected:
    QLineEdit* line(const char* name) { return child<QLineEdit>(*form, name); }
    QComboBox* combo(const char* name) { return child<QComboBox>(*form, name); }
    void click(const char* name) { QTest::mouseClick(child<QPushButton>(*form, name), Qt::LeftButton); }
    // Simulates a user's pick. setCurrentIndex alone does not emit activated, so the signal is
    // emitted by hand with the same index after the index is set.
    void choose(const char* selector, int position)
    {
        combo(selector)->setCurrentIndex(position);
        emit combo(selector)->activated(position);
    }
    // Writes each non-empty text to column 1 of the varie sheet, starting at row 2. An empty
    // string leaves a gap: {Posta, PEC, "", dopo il vuoto} fills rows 2, 3 and 5 and leaves row 4
    // empty. Row 2, column 5 always gets Fornitore, so Combo13 and Combo3 never start empty.
    void openWithTypes(const QStringList& types)
    {
        store::Workbook workbook = makeArchive();
        auto varie = *workbook.sheet(layout::kVarie);
        for (qsizetype i = 0; i < types.size(); ++i)
            if (!types[i].isEmpty())
                varie.setText(static_cast<int>(i) + 2, 1, types[i]);
        varie.setText(2, 5, s("Fornitore"));
        // The workbook must be fully written before open, and the settings menu is triggered only
        // afterwards, so the panel's lists are built from the finished sheet.
        open(workbook);
        trigger("MnImpostazioni");
    }
    // Reads the sheet back from the open window, so assertions see what the panel itself wrote
    // rather than the workbook built before opening.
    store::Sheet varie() { return sheet(layout::kVarie); }
};

using LookupListsTest = OnEitherArchive<LookupListsWindow>;

} // namespace

TEST_P(LookupListsTest, EachListIsALineOfCaptionSelectorAndEditBox)
{
    openWithTypes({});
    // The resize followed by processEvents lets the layout settle before any geometry is measured.
    // Without it, the rectangles could still be the pre-layout defaults.
    form->resize(1100, 900);
    QApplication::processEvents();
    // Every rectangle is mapped into this panel, so widgets with different parents compare in one
    // coordinate system.
    QWidget& panel = *form->frame(4);
    const auto rect = [&](const char* name) { return rectIn(panel, *child<QWidget>(panel, name)); };
    const auto label = [&](const char* text) -> QRect {
        for (QLabel* found : panel.findChildren<QLabel*>())
            if (found->text() == s(text))
                return rectIn(panel, *found);
        ADD_FAILURE() << "no caption " << text;
        return {};
    };
    // Two rectangles count as one row when their vertical centres differ by less than the first
    // one's height. For example, a selector 24 high centred at y=100 and a box centred at y=110
    // pass.
    const auto sameLine = [](const QRect& a, const QRect& b) { return std::abs(a.center().y() - b.center().y()) < a.height(); };

    // Each entry is selector, edit box and caption. The array order is the expected top-to-bottom
    // order, which is checked from the second row on.
    const char* const lists[][3] = {{"Combo9", "Text34", "Tipo Corrispondenza"},
                                    {"Combo10", "Text35", "Tipo Documento"},
                                    {"Combo11", "Text36", "Settore di appartenenza"},
                                    {"Combo12", "Text37", "Assegnata a :"},
                                    {"Combo13", "Text38", "Tipo Contatto"}};
    for (size_t i = 0; i < std::size(lists); ++i) {
        const auto& [selector, editBox, caption] = lists[i];
        SCOPED_TRACE(selector);
        EXPECT_FALSE(combo(selector)->isEditable()) << "chosen, not typed";
        EXPECT_TRUE(sameLine(rect(selector), rect(editBox)));
        EXPECT_GT(rect(editBox).left(), rect(selector).right());
        EXPECT_EQ(captionOf(panel, combo(selector))->text(), s(caption));
        EXPECT_TRUE(sameLine(rect(selector), rectIn(panel, *captionOf(panel, combo(selector)))));
        // The first row has no row above it, so stacking is checked only from the second row on.
        if (i > 0) {
            EXPECT_GT(rect(selector).top(), rect(lists[i - 1][0]).bottom());
        }
    }
    // The section captions must bracket the rows: Protocollo above the first three lists, and
    // Contatti between Combo12 and Combo13.
    EXPECT_LT(label("Sezione Protocollo").bottom(), rect("Combo9").top());
    EXPECT_GT(label("Sezione Contatti").top(), rect("Combo12").bottom());
    EXPECT_LT(label("Sezione Contatti").bottom(), rect("Combo13").top());
    // The column headings sit above the first selector and edit box, with their left edges within
    // 8 pixels of them.
    EXPECT_LE(label("Seleziona ").bottom(), rect("Combo9").top());
    EXPECT_LT(std::abs(label("Seleziona ").left() - rect("Combo9").left()), 8);
    EXPECT_LT(std::abs(label("Inserisci/Modifica").left() - rect("Text34").left()), 8);

    // The buttons, in a block to the right of the lists.
    EXPECT_TRUE(sameLine(rect("Command1"), rect("Combo9")));
    EXPECT_TRUE(sameLine(rect("Command9"), rect("Combo9")));
    EXPECT_TRUE(sameLine(rect("Command3"), rect("Combo11")));
    EXPECT_TRUE(sameLine(rect("Command13"), rect("Combo11")));
    EXPECT_TRUE(sameLine(rect("Command2"), label("Sezione Contatti")));
    EXPECT_GT(rect("Command9").left(), rect("Command1").right());
    // Every button must lie to the right of the edit boxes, forming a block separate from the
    // lists.
    for (const char* button : {"Command1", "Command9", "Command3", "Command13", "Command2"})
        EXPECT_GT(rect(button).left(), rect("Text34").right()) << button;
    // An ampersand in a caption marks the keyboard mnemonic, so the raw text includes it.
    const char* const captions[][2] = {
        {"Command1", "Inserisci"}, {"Command9", "Modifica"}, {"Command3", "&Pulisci"}, {"Command13", "&Stampa"}, {"Command2", "&Esci"}};
    for (const auto& [name, text] : captions)
        EXPECT_EQ(child<QPushButton>(panel, name)->text(), s(text));
}

TEST_P(LookupListsTest, TheHeaderIsACaptionNotAValue)
{
    // With nothing written, Combo9 and Combo1 must be empty, so nothing above row 2 of column 1 is
    // offered. Combo13 and Combo3 each show only the row 2, column 5 entry.
    openWithTypes({});
    EXPECT_EQ(combo("Combo9")->count(), 0);
    EXPECT_EQ(combo("Combo1")->count(), 0) << "the protocol panel offers no header word";
    EXPECT_EQ(items(*combo("Combo13")), QStringList{s("Fornitore")});
    EXPECT_EQ(items(*combo("Combo3")), QStringList{s("Fornitore")});
}

TEST_P(LookupListsTest, ChoosingAnEntryEditsThatListAlone)
{
    // Index 1 is PEC, the second written text, stored in row 3. Choosing it loads it into the box,
    // colours the box yellow, gives it focus, and disables the other four selectors, so only one
    // list is edited at a time.
    openWithTypes({s("Posta"), s("PEC"), s("Fax")});
    EXPECT_TRUE(line("Text34")->isEnabled()) << "open for a new value";
    choose("Combo9", 1);
    EXPECT_EQ(line("Text34")->text(), s("PEC"));
    EXPECT_EQ(line("Text34")->styleSheet(), kYellow);
    EXPECT_EQ(form->focusWidget(), line("Text34"));
    EXPECT_TRUE(combo("Combo9")->isEnabled());
    for (const char* other : {"Combo10", "Combo11", "Combo12", "Combo13"})
        EXPECT_FALSE(combo(other)->isEnabled()) << other;
}

TEST_P(LookupListsTest, AValueTypedWithoutChoosingIsInserted)
{
    // No entry is chosen here, so Inserisci treats the typed text as new. It lands in row 2,
    // column 3 (the first free cell of the third list), and Combo7 on another panel shows it at
    // once.
    openWithTypes({});
    QTest::keyClicks(line("Text36"), s("Ragioneria"));
    // The recorder needs the answer queued before the click, because the question is asked during
    // the click handler.
    dialogs.answerYes();
    click("Command1");
    EXPECT_EQ(dialogs.texts(), (QStringList{s(" Vuoi effettuare l'inserimento ?"), s("Operazione eseguita !")}));
    EXPECT_EQ(varie().text(2, 3), s("Ragioneria"));
    EXPECT_EQ(items(*combo("Combo7")), QStringList{s("Ragioneria")});
    EXPECT_TRUE(line("Text36")->isEnabled()) << "open for the next one";
}

// With every edit box empty, Inserisci only explains. Modifica with typed text but no chosen entry
// refuses, and the sheet is unchanged.
TEST_P(LookupListsTest, NothingToDoIsSaid)
{
    openWithTypes({s("Posta")});
    click("Command1");
    EXPECT_EQ(dialogs.boxes(),
              (std::vector<RecordedBox>{{Kind::Message, s("Quadrilo"),
                                         s("Scrivi il nuovo valore nella casella «Inserisci/Modifica» del suo elenco, poi premi «Inserisci»."),
                                         MessageIcon::Information}}));
    dialogs.clear();
    line("Text34")->setText(s("senza scelta"));
    click("Command9");
    EXPECT_EQ(dialogs.texts(),
              QStringList{s("Scegli prima in «Seleziona» il valore da modificare, correggilo nella casella accanto, poi premi «Modifica».")});
    EXPECT_EQ(varie().text(2, 1), s("Posta"));
}

TEST_P(LookupListsTest, InsertingFillsTheFirstEmptyCellAndSaves)
{
    openWithTypes({s("Posta"), s("PEC"), QString(), s("dopo il vuoto")});
    // Lists stop at the first empty cell, so the entry after the gap is not offered yet.
    EXPECT_EQ(items(*combo("Combo9")), (QStringList{s("Posta"), s("PEC")}));
    choose("Combo9", 0);
    line("Text34")->setText(s("Corriere"));
    dialogs.answerYes();
    click("Command1");
    // ASSERT rather than EXPECT, so the indexing into boxes below never runs past the end.
    ASSERT_EQ(dialogs.boxes().size(), 2u);
    EXPECT_EQ(dialogs.boxes()[0], (RecordedBox{Kind::YesNo, s("Quadrilo"), s(" Vuoi effettuare l'inserimento ?"), MessageIcon::None}));
    EXPECT_EQ(dialogs.boxes()[1], (RecordedBox{Kind::Message, s("Quadrilo"), s("Operazione eseguita !"), MessageIcon::Information}));
    EXPECT_EQ(varie().text(4, 1), s("Corriere")) << "the gap is filled";
    EXPECT_EQ(varie().text(2, 1), s("Posta")) << "the chosen value stays";
    // Filling row 4 joins the gap, so the entry in row 5 becomes reachable and the list grows to
    // four.
    EXPECT_EQ(items(*combo("Combo9")), (QStringList{s("Posta"), s("PEC"), s("Corriere"), s("dopo il vuoto")}));
    EXPECT_EQ(items(*combo("Combo1")), items(*combo("Combo9"))) << "the protocol panel offers it at once";
    EXPECT_TRUE(line("Text34")->styleSheet().isEmpty());
    // After a successful insertion, every selector is enabled again.
    for (const char* selector : {"Combo9", "Combo10", "Combo11", "Combo12", "Combo13"})
        EXPECT_TRUE(combo(selector)->isEnabled()) << selector;
    EXPECT_EQ(saved().sheet(layout::kVarie)->text(4, 1), s("Corriere"));

    // Leaving for Norme and coming back rebuilds the lists. The count staying at 4 shows a rebuild
    // replaces entries instead of appending them.
    trigger("Norme");
    returnFrom(*notes);
    EXPECT_EQ(items(*combo("Combo1")).size(), 4);
    EXPECT_EQ(items(*combo("Combo9")).size(), 4) << "reloading never repeats an entry";
}

TEST_P(LookupListsTest, EveryValueTypedIsInsertedInTheOrderAToE)
{
    // Two boxes are filled, so two question-and-confirmation pairs are expected, in box order. PEC
    // takes row 3, column 1, the first free cell after Posta. Cliente takes row 3, column 5, below
    // the Fornitore entry in row 2.
    openWithTypes({s("Posta")});
    line("Text34")->setText(s("PEC"));
    line("Text38")->setText(s("Cliente"));
    dialogs.answerYes();
    dialogs.answerYes();
    click("Command1");
    EXPECT_EQ(dialogs.texts(), (QStringList{s(" Vuoi effettuare l'inserimento ?"), s("Operazione eseguita !"),
                                            s(" Vuoi effettuare l'inserimento ?"), s("Operazione eseguita !")}));
    EXPECT_EQ(varie().text(3, 1), s("PEC"));
    EXPECT_EQ(varie().text(3, 5), s("Cliente")) << "the second text is not lost";

    // Pulisci leaves nothing chosen for a later Modifica.
    choose("Combo9", 0);
    // Pulisci after a choice must also forget the chosen row. Otherwise the later Modifica would
    // rewrite Posta instead of refusing.
    click("Command3");
    dialogs.clear();
    line("Text34")->setText(s("Circolare"));
    click("Command9");
    EXPECT_EQ(dialogs.texts(),
              QStringList{s("Scegli prima in «Seleziona» il valore da modificare, correggilo nella casella accanto, poi premi «Modifica».")});
}

// After No, the box is emptied but stays yellow and enabled. Row 3 remains empty, so nothing was
// inserted.
TEST_P(LookupListsTest, NoToAnInsertionEmptiesTheBoxAndKeepsEditing)
{
    openWithTypes({s("Posta")});
    choose("Combo9", 0);
    dialogs.answerNo();
    click("Command1");
    EXPECT_TRUE(line("Text34")->text().isEmpty());
    EXPECT_TRUE(line("Text34")->isEnabled());
    EXPECT_EQ(line("Text34")->styleSheet(), kYellow);
    EXPECT_TRUE(varie().isEmpty(3, 1));
}

TEST_P(LookupListsTest, ModifyingRewritesTheChosenRow)
{
    // Index 1 maps to row 3: rows start at 2, one per index. The edit replaces that cell, and the
    // box returns to the open state.
    openWithTypes({s("Posta"), s("PEC"), s("Fax")});
    choose("Combo9", 1);
    line("Text34")->setText(s("Posta certificata"));
    dialogs.answerYes();
    click("Command9");
    EXPECT_EQ(dialogs.texts(), (QStringList{s("Vuoi modificare il campo ? "), s("Operazione eseguita !")}));
    EXPECT_EQ(varie().text(3, 1), s("Posta certificata"));
    EXPECT_EQ(items(*combo("Combo9"))[1], s("Posta certificata"));
    EXPECT_TRUE(line("Text34")->isEnabled()) << "open: enabled, normal colour, empty";
    EXPECT_TRUE(line("Text34")->styleSheet().isEmpty());
    EXPECT_TRUE(line("Text34")->text().isEmpty());
    expectSavedAsShown();

    // A No to Modifica keeps the typed text in the box and leaves row 2 untouched.
    dialogs.clear();
    choose("Combo9", 0);
    line("Text34")->setText(s("altro"));
    dialogs.answerNo();
    click("Command9");
    EXPECT_EQ(line("Text34")->text(), s("altro"));
    EXPECT_EQ(varie().text(2, 1), s("Posta"));
}

TEST_P(LookupListsTest, ActivationsNeverRepeatAnEntryAndKeepTheTypedTexts)
{
    openWithTypes({s("Posta"), s("PEC")});
    trigger("MenuClienti");
    // Combo1 takes free text as well as picks. That typed text must survive the reloads below, as
    // must Combo7's chosen index.
    combo("Combo1")->setEditText(s("scritto a mano"));
    combo("Combo7")->setCurrentIndex(0);
    const char* const controls[] = {"Combo9", "Combo10", "Combo11", "Combo12", "Combo13",
                                    "Combo1", "Combo2",  "Combo7",  "Combo8",  "Combo3"};
    std::map<std::string, QStringList> first;
    for (const char* name : controls)
        first[name] = items(*combo(name));
    // Three round trips are made, so a duplication on any reload would show as a longer list.
    for (int time = 0; time < 3; ++time) {
        trigger("Norme");
        returnFrom(*notes);
    }
    for (const char* name : controls)
        EXPECT_EQ(items(*combo(name)), first[name]) << name;
    EXPECT_EQ(items(*combo("Combo1")), (QStringList{s("Posta"), s("PEC")}));
    EXPECT_EQ(items(*combo("Combo3")), (QStringList{s("Fornitore")}));
    EXPECT_EQ(combo("Combo1")->currentText(), s("scritto a mano"));
}

TEST_P(LookupListsTest, PulisciAndEsciReopenTheLists)
{
    openWithTypes({s("Posta")});
    // Combo13 holds only Fornitore, so index 0 loads it.
    choose("Combo13", 0);
    EXPECT_EQ(line("Text38")->text(), s("Fornitore"));
    // Pulisci empties the box, drops its colour and re-enables the other selectors. Esci then
    // hides the panel.
    click("Command3");
    EXPECT_TRUE(line("Text38")->text().isEmpty());
    EXPECT_TRUE(line("Text38")->isEnabled());
    EXPECT_TRUE(line("Text38")->styleSheet().isEmpty());
    EXPECT_TRUE(combo("Combo9")->isEnabled());
    click("Command2");
    EXPECT_TRUE(form->frame(4)->isHidden());
}

// Instantiates every TEST_P case above over the parameters that OnEitherArchive supplies.
QUADRILO_ON_EITHER_ARCHIVE(LookupListsTest);
