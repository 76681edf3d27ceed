#pragma once
// The main window: an MDI frame with a ribbon that offers every function of the
// client as an action. Which actions show depends on the organisation level, the
// billing method of the workstation and the invoice settings (MainActions.h); a
// hidden action is refused by its handler as well.
//
// The windows of the other subsystems are connected by registering an opener per
// action (setOpener) and the member editor's class (setMitgliedEditor), so the core
// does not depend on them. An action without an opener tells the user that this
// program version does not contain it yet; waitingActions() lists them.

#include <QMainWindow>
#include <QPointer>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "client/core/MainActions.h"
#include "platform/db/Value.h"
#include "platform/ui/Form.h"
#include "platform/ui/MdiArea.h"
#include "platform/ui/Ribbon.h"
#include "platform/ui/WindowFactory.h"

class QAction;
class QActionGroup;
class QLabel;
class QMenu;

namespace ymo::client {

class Tdm1;

class TfrMain : public QMainWindow {
    Q_OBJECT
  public:
    // What the window needs of the outside world; an empty function takes the real
    // thing. Tests answer questions and record folders and programs instead.
    struct Services {
        // A Yes/No question ("Ja"/"Nein", "Nein" focused); true for "Ja".
        std::function<bool(const std::string&)> askYesNo;
        // Shows a folder in the desktop's file manager.
        std::function<void(const std::filesystem::path&)> openFolder;
        // Starts a program as a new process in a working folder; no waiting.
        std::function<void(const std::filesystem::path& program,
                           const std::filesystem::path& workDir)>
            startProgram;
        // Today, for the due to-do entries.
        std::function<db::Date()> today;
    };

    explicit TfrMain(Tdm1& dm, QWidget* parent = nullptr);
    TfrMain(Tdm1& dm, Services services, QWidget* parent = nullptr);
    ~TfrMain() override;

    // ---- services other windows call ----------------------------------------------
    // Opens the member editor for the person: an open editor of the membership comes
    // to the front unless Ctrl is held; otherwise a new one gets the three ids
    // (setIDs) and is shown. Nothing happens for PersonID <= 0.
    void MitgliedBearbeiten(std::int64_t PersonID, std::int64_t MitgliedschaftID, int VereinID);
    // Counts the due to-do entries into the badge of "ToDo"; with showAlert and a
    // count above 0 an alert tells the user (a click on it opens the to-do list).
    void UpdateToDoCount(bool showAlert);
    // Counts the received packages into the badge of "Importpool".
    void UpdateImportpoolPaketeCount();
    // "Abrechnung" follows the billing method of the workstation (after a change).
    void updateAbrechnungsMethode();
    // Re-reads the invoice settings: "Rechnung" drops its list down or opens an
    // invoice directly; the list shows the invoice kinds in use.
    void updateBelegeDropDown();
    // Closes like "Beenden" but asks nothing: open editors close without storing,
    // nothing is offered for sending; the window's place is kept. For the end on a
    // termination signal.
    void closeWithoutQuestions();

    // ---- connecting the windows of the other subsystems -------------------------------
    using Opener = std::function<void()>;
    // The opener runs when the action is executed and allowed; it opens its window as
    // the action demands (factory().showSingle for an MDI child that is re-shown, a
    // modal dialog with this window as owner, ...). Replaces an earlier opener.
    void setOpener(MainAction a, Opener open);
    bool hasOpener(MainAction a) const;
    // Actions that open a window which is not connected yet.
    std::vector<MainAction> waitingActions() const;

    // The member editor class F: `create` builds an editor (not shown); F has
    // setIDs(std::int64_t PersonID, std::int64_t MitgliedschaftID, int VereinID).
    template <class F>
    void setMitgliedEditor(std::function<F*()> create) {
        mitgliedEditor_ = [this, create](std::int64_t p, std::int64_t m, int v) {
            auto make = [&] {
                F* f = create();
                f->setIDs(p, m, v);
                return f;
            };
            // An editor is looked up by its membership; without one a new editor opens.
            if (m > 0)
                factory_->showForRecord<F>(m, make);
            else
                present(make());
        };
    }

    // Runs the action as its button does. False when the action is refused (hidden
    // or disabled in the present state), not available yet, or its window failed.
    bool execute(MainAction a);

    // ---- the window's parts (for the openers and for tests) ------------------------------
    QAction* action(MainAction a) const;
    ui::Ribbon* ribbon() const { return ribbon_; }
    ui::MdiArea* mdiArea() const { return mdiArea_; }
    ui::WindowFactory& factory() const { return *factory_; }
    QMenu* belegeDropDownMenu() const { return belegeMenu_; }
    bool belegeRibbonDropdown() const { return fBelegeRibbonDropdown; }
    const MainState& state() const { return state_; }
    int toDoCount() const { return toDoCount_; }
    int importpoolCount() const { return importpoolCount_; }
    // The alert about due to-do entries (null until the first one).
    QWidget* toDoAlert() const { return alert_; }
    QLabel* identityLabel() const { return identityLabel_; }
    QLabel* versionLabel() const { return versionLabel_; }

    // ---- appearance -------------------------------------------------------------------
    // The skins of the gallery "auswählen".
    static std::vector<std::string> SkinNames();
    // Sets the skin for all windows and stores it in the settings file.
    void chooseSkin(const std::string& name);
    // The plain style of the platform; stores the empty skin name.
    void chooseWindowsStyle();

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void buildActions();
    void buildRibbon();
    void FormShow();
    void applyVisibility();
    void beenden();
    void rechnungBtn();
    bool closeDocumentWindows();
    void present(QWidget* form);
    void notify(const std::string& text);
    bool ask(const std::string& question);
    bool databaseUsable() const;
    void restoreFormState();
    void saveFormState();
    void markSkin(const std::string& name);
    db::Date today() const;
    std::filesystem::path exeDir() const;

    Tdm1& dm_;
    Services services_;
    MainState state_;
    bool fBelegeRibbonDropdown = false;
    bool shown_ = false;
    int toDoCount_ = 0;
    // Where the window stands when it is neither maximised nor minimised, frame
    // included: what the settings file keeps and the next start restores.
    QPoint normalPos_;
    QSize normalSize_;
    int importpoolCount_ = 0;

    ui::Ribbon* ribbon_ = nullptr;
    ui::MdiArea* mdiArea_ = nullptr;
    ui::WindowFactory* factory_ = nullptr;
    std::map<MainAction, QAction*> actions_;
    std::map<MainAction, Opener> openers_;
    std::function<void(std::int64_t, std::int64_t, int)> mitgliedEditor_;
    QMenu* belegeMenu_ = nullptr;
    QMenu* skinMenu_ = nullptr;
    QActionGroup* skinGroup_ = nullptr;
    QAction* acWindows_ = nullptr;
    QLabel* identityLabel_ = nullptr;
    QLabel* versionLabel_ = nullptr;
    QPointer<QWidget> alert_;
    bool withoutQuestions_ = false;
};

// The main window of the running client (set while it exists).
extern TfrMain* frMain;

}  // namespace ymo::client
