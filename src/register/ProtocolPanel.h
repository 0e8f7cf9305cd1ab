#pragma once

// The protocol panel of the main window (Frame1): the entry fields of the
// register in use, its commands (Frame6), the calendar frame (Frame2) and the
// register list (ListView1).

#include "archive/Records.h"
#include "desktop/PanelContext.h"
#include "register/MailIntake.h"
#include "register/Protocols.h"
#include "register/RegisterList.h"
#include "register/RegisterStore.h"

#include <QDate>
#include <QGroupBox>

#include <memory>
#include <optional>
#include <vector>

class QCalendarWidget;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QHBoxLayout;
class QToolButton;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTreeView;
class QModelIndex;
class QVBoxLayout;

namespace quadrilo::protocol {

class ProtocolPanel final : public QGroupBox {
    Q_OBJECT
public:
    // The registers of the context's workbook, unless another store is given.
    explicit ProtocolPanel(PanelContext& context, std::unique_ptr<RegisterStore> registers = nullptr, QWidget* parent = nullptr);

    // The mode switch of the two menu entries, for the panel's own part: the
    // command frame shown, the register loaded into the list, the mode labels
    // set, the calendar hidden, the fields cleared, the next number shown.
    void openRegister(RegisterKind kind);
    // From the caption of Label37: "1" Entrata, "2" Uscita, otherwise none.
    std::optional<RegisterKind> registerInUse() const;
    // The register of the stored record shown in the fields, else the one in use.
    std::optional<RegisterKind> registerOfShownRecord() const { return m_loaded ? std::optional(m_loaded->kind()) : registerInUse(); }
    // The next number of the register in use into the number field; with no
    // register in use the field stays as it is.
    void showNextNumber();
    // The sender/addressee field takes a name chosen in the contact picker.
    void setCorrespondent(const QString& name);
    // Where the contact picker (Frame8) lies, over the list.
    void setContactPicker(QWidget* picker);

    // "&Da e-mail…", a dropped message, a message opened with the program:
    // the form filled from the saved message, which is kept in Prot once
    // registered; receipts of PEC go to the Uscita record they belong to.
    // Several files are taken one after the other. Files handed over from
    // outside the window also wait behind a protocol being typed.
    void takeMessageFiles(const QStringList& paths, bool handedOver = false);
    QPushButton* fromMailButton() const { return m_fromMail; }  // cmdDaEmail

    // The fields as they stand.
    ProtocolRecord record() const;
    // The stored record shown in the fields, as the register holds it now.
    std::optional<archive::Protocol> shownProtocol() const;

    QWidget* commandFrame() const { return m_commandFrame; }    // Frame6
    QWidget* calendarFrame() const { return m_calendarFrame; }  // Frame2
    QComboBox* correspondenceTypeCombo() const { return m_correspondenceType; }  // Combo1
    QComboBox* documentTypeCombo() const { return m_documentType; }              // Combo2
    QComboBox* sectorCombo() const { return m_sector; }                          // Combo7
    QComboBox* assigneeCombo() const { return m_assignee; }                      // Combo8
    QCalendarWidget* calendar() const { return m_calendar; }                     // Calendario
    QPushButton* exitButton() const { return m_exit; }                           // Command20
    QPushButton* newContactButton() const { return m_newContact; }               // Command15
    QPushButton* selectContactButton() const { return m_selectContact; }         // cmd14
    QPushButton* labelButton() const { return m_label; }                         // Command21
    QPushButton* historyButton() const { return m_history; }                     // cmdStorico
    QPushButton* receiptButton() const { return m_receipt; }                     // cmdRicevuta
    QPushButton* scanButton() const { return m_scan; }                           // Command50
    QPushButton* attachmentsButton() const { return m_attachmentsView; }         // Command51
    QPushButton* attachFileButton() const { return m_attachFile; }               // Command52
    // A line added at the end of the note field.
    void appendToNote(const QString& line);
    void focusDate();
    void focusSubject();
    QTreeView* registerView() const { return m_list; }                           // ListView1
    RegisterListing& registerList() { return *m_listing; }
    RegisterStore& registers() { return *m_registers; }

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void takeMessageFile(const QString& path);
    void chooseMessageFile();
    // A drag of .eml files over the panel or one of its fields: taken.
    bool takeDrop(QEvent* event);
    // A PEC receipt offered for the Uscita record it belongs to: the one
    // shown, else the one whose note names its message or whose subject is
    // its subject.
    void offerReceipt(const PendingMail& receipt);
    void forgetPendingMail();
    // "&Pulisci" without the messages waiting: the fields emptied, a new
    // protocol may be entered.
    void clearForm();
    // The message waiting for "&Protocolla", and how many more, under the buttons.
    void showPendingMail();
    // The next message waiting, if any, into the form.
    void takeQueuedMail();
    QDate today() const { return m_context.clock.now().date(); }
    void buildFields(QVBoxLayout* layout);
    void buildCommands(QVBoxLayout* layout);
    void Command16_Click();
    void Command17_Click();
    void Command18_Click();
    void Command19_Click();
    // A row of the register list into the fields.
    void ListView1_ItemClick(const QModelIndex& index);
    void Command24_Click();
    void Command26_Click();
    // Sorts the register in use by number, then, with Check3 ticked, by
    // sender/addressee; reloads the list and saves.
    void sortRegister(bool ascending);
    // Check1 and Check2: the calendar shown while one of them is ticked.
    void datePickerToggled(bool ticked);
    void Calendario_Click(QDate date);
    // Says why the record cannot be written and puts the focus on the field.
    void reportProblem(RecordProblem problem, RegisterKind kind);
    // The loaded record's row holds another record now: told, forgotten, the
    // list refilled; undone is what did not happen ("modificato").
    void reportRegisterChanged(const QString& undone);
    // The record loaded, as stored now with the version read when it was
    // loaded, if it still stands where it was; otherwise nullopt, told
    // (undone as above).
    std::optional<archive::Protocol> loadedRecordStanding(NumberComparison comparison, const QString& undone);
    // Whether the store did it; otherwise told (undone as above).
    bool storeDone(StoreOutcome outcome, const QString& error, const QString& undone);
    // Whether the register follows DPR 445/2000.
    bool compliantRegister() const { return m_registers->compliant(); }
    // In a compliant register, what a modification may change: nothing of a
    // cancelled record, never the number or the date; sender/addressee,
    // subject, document date and type with a reason, asked here. The reason
    // ("" when none is needed), or nullopt when the change is refused (told).
    std::optional<QString> reasonForChange(const archive::Protocol& before, const ProtocolRecord& record);
    // "&Elimina" in a compliant register: the loaded record cancelled, with
    // the reason asked, instead of deleted.
    void cancelLoadedRecord();
    // In a compliant register, whether the shown record may be changed or
    // cancelled (what: "modificarlo", "annullarlo"): not once cancelled, nor
    // while a change made outside the program is not accepted (told).
    bool compliantRecordMayChange(const QString& what);
    // The cancellation of the shown record, if any, under the title.
    void showCancellation();
    // The search fields over the list, and the calendar button of a date field.
    QHBoxLayout* buildSearch();
    QToolButton* calendarButton(QLineEdit* field);
    void applySearch();
    // "Trovati N di M" beside the search, or the register's count.
    void showCount();
    // The list filled again from the sheet (rebuilt, headers and widths too),
    // keeping its search and its place, with the record select chosen and in
    // view.
    void reloadList(std::optional<archive::RecordId> select = std::nullopt, bool rebuild = false);
    // The newest record of the list in view, at the bottom.
    void showNewest();
    // The record chosen in the list and in view, if it shows.
    void showRecord(const archive::RecordId& id);

    // The stored record shown in the fields, and its number as the register
    // shows it: with yearly numbering "0000120/2027".
    struct LoadedRecord {
        LoadedProtocol stored;
        QString shown;
        RegisterKind kind() const { return stored.id.kind; }
        int row() const { return static_cast<int>(stored.id.key); }
    };
    std::optional<LoadedRecord> m_loaded;
    // A record of a closed year shown in the fields: read only.
    struct ClosedRecord {
        int source;   // in m_closedYears, from 1
        int row;
        RegisterKind kind;
        int year;
        QString shown;
    };
    std::optional<ClosedRecord> m_closedShown;
    // The closed years' files, oldest first, read while "Anni precedenti" is ticked.
    std::vector<std::unique_ptr<store::Workbook>> m_closedYears;
    std::vector<int> m_closedYearNumbers;
    std::vector<store::Workbook*> closedYears() const;
    // Reads Archivio/Protocollo-ANNO.xls; false (the user told) when none is there.
    bool openClosedYears();
    // Refuses a change to a closed year's record, telling why.
    bool refusedAsClosed();
    // The name of the form being registered, until it is.
    QString m_request;
    std::optional<PendingMail> m_pendingMail;
    QStringList m_queuedMail;

    PanelContext& m_context;
    std::unique_ptr<RegisterStore> m_registers;
    std::unique_ptr<RegisterListing> m_listing;

    QLabel* m_title = nullptr;        // Label36
    QLabel* m_mode = nullptr;         // Label37, hidden
    QLabel* m_cancelledNote = nullptr; // cancelledNote: the cancellation of the record shown
    QLineEdit* m_number = nullptr;    // Text1
    QLineEdit* m_date = nullptr;      // Text2
    QComboBox* m_correspondenceType = nullptr;
    QComboBox* m_documentType = nullptr;
    QLineEdit* m_documentDate = nullptr;  // Text3
    QLineEdit* m_correspondent = nullptr; // Text4
    QLineEdit* m_subject = nullptr;       // Text5
    QPlainTextEdit* m_note = nullptr;     // Text6
    QLineEdit* m_attachments = nullptr;   // Text70
    QComboBox* m_sector = nullptr;
    QComboBox* m_assignee = nullptr;

    QWidget* m_commandFrame = nullptr;
    QPushButton* m_insert = nullptr;  // Command16
    QPushButton* m_modify = nullptr;  // Command17
    QPushButton* m_clear = nullptr;   // Command18
    QPushButton* m_remove = nullptr;  // Command19
    QPushButton* m_history = nullptr; // cmdStorico
    QPushButton* m_receipt = nullptr; // cmdRicevuta
    QPushButton* m_exit = nullptr;
    QPushButton* m_label = nullptr;
    QPushButton* m_scan = nullptr;
    QPushButton* m_attachmentsView = nullptr;
    QPushButton* m_attachFile = nullptr;
    QPushButton* m_fromMail = nullptr;
    QLabel* m_pendingNote = nullptr;   // pendingMail: the message waiting for Protocolla
    QPushButton* m_newContact = nullptr;
    QPushButton* m_selectContact = nullptr;
    QCheckBox* m_pickDate = nullptr;          // Check1
    QCheckBox* m_pickDocumentDate = nullptr;  // Check2
    QCheckBox* m_sortByName = nullptr;        // Check3
    QGroupBox* m_calendarFrame = nullptr;
    QCalendarWidget* m_calendar = nullptr;
    QVBoxLayout* m_pickerArea = nullptr;
    QGridLayout* m_sideButtons = nullptr;  // contact and attachment buttons
    QTreeView* m_list = nullptr;
    std::vector<int> m_fittedWidths;   // the list's column widths as last fitted to it
    QLineEdit* m_search = nullptr;         // Cerca
    QLineEdit* m_searchFrom = nullptr;     // Dal
    QLineEdit* m_searchTo = nullptr;       // Al
    QLineEdit* m_searchNumbers = nullptr;  // Numeri
    QCheckBox* m_bothRegisters = nullptr;
    QCheckBox* m_closedYearsBox = nullptr;   // "Anni precedenti"
    QCheckBox* m_hideCancelled = nullptr;   // searchHideCancelled
    QLabel* m_found = nullptr;
};

} // namespace quadrilo::protocol
