#include "platform/report/ui/ReportWorkbench.h"

#include <QFileSystemWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <unistd.h>

#include "platform/text/Text.h"

namespace ymo::report {

ReportWorkbench::ReportWorkbench(Report& report, std::filesystem::path variant, QWidget* parent)
    : QDialog(parent), report_(report), variant_(std::move(variant)) {
    setObjectName("ReportWorkbench");
    setWindowTitle(QStringLiteral("Vorlage bearbeiten: ") +
                   QString::fromStdString(report.tpl().file().filename().string()));
    resize(1200, 850);
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* info = new QLabel(
        QStringLiteral("Die Vorlage im Texteditor bearbeiten; jedes Speichern zeigt sie neu."),
        this);
    top->addWidget(info, 1);
    auto* save = new QPushButton(QStringLiteral("Als eigene Fassung speichern"), this);
    save->setObjectName("btEigeneFassung");
    connect(save, &QPushButton::clicked, this, [this] { saveAsVariant(); });
    top->addWidget(save);
    auto* close = new QPushButton(QStringLiteral("Schließen"), this);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    top->addWidget(close);
    layout->addLayout(top);
    error_ = new QLabel(this);
    error_->setObjectName("lblFehler");
    error_->setStyleSheet("color: #b00000");
    error_->setWordWrap(true);
    layout->addWidget(error_);

    auto* split = new QSplitter(this);
    auto* left = new QWidget(split);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->addWidget(new QLabel(QStringLiteral("Datensätze, Felder und Variablen:"), left));
    names_ = new QTreeWidget(left);
    names_->setObjectName("tvNamen");
    names_->setHeaderHidden(true);
    leftLayout->addWidget(names_, 2);
    leftLayout->addWidget(new QLabel(QStringLiteral("Unbekannte Namen:"), left));
    unknown_ = new QListWidget(left);
    unknown_->setObjectName("lbUnbekannt");
    leftLayout->addWidget(unknown_, 1);
    auto* right = new QWidget(split);
    auto* rightLayout = new QVBoxLayout(right);
    pageNo_ = new QSpinBox(right);
    pageNo_->setObjectName("sbSeite");
    pageNo_->setPrefix(QStringLiteral("Seite "));
    connect(pageNo_, &QSpinBox::valueChanged, this, [this](int v) { showPage(v - 1); });
    rightLayout->addWidget(pageNo_);
    auto* scroll = new QScrollArea(right);
    page_ = new QLabel(scroll);
    scroll->setWidget(page_);
    rightLayout->addWidget(scroll, 1);
    split->addWidget(left);
    split->addWidget(right);
    split->setStretchFactor(1, 3);
    layout->addWidget(split, 1);

    // What the request offers.
    for (const std::string& ds : report_.dataSourceNames()) {
        auto* item = new QTreeWidgetItem(names_, {QString::fromStdString(ds)});
        for (const std::string& f : report_.dataSource(ds)->fieldNames())
            new QTreeWidgetItem(item, {QString::fromStdString(ds + "." + f)});
    }
    auto* vars = new QTreeWidgetItem(names_, {QStringLiteral("Variablen")});
    for (const char* v : {"Page", "TotalPages", "Date"})
        new QTreeWidgetItem(vars, {v});
    for (const auto& [name, value] : report_.tpl().variables())
        new QTreeWidgetItem(vars, {QString::fromStdString(name)});
    names_->expandAll();

    watcher_ = new QFileSystemWatcher(this);
    // Editors save by writing a new file and renaming it: watch the folder too.
    connect(watcher_, &QFileSystemWatcher::fileChanged, this, [this] { reload(); });
    connect(watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { reload(); });
    watch(report_.tpl().file());
    render();
}

ReportWorkbench::~ReportWorkbench() = default;

void ReportWorkbench::watch(const std::filesystem::path& file) {
    if (!watcher_->files().isEmpty())
        watcher_->removePaths(watcher_->files());
    if (!watcher_->directories().isEmpty())
        watcher_->removePaths(watcher_->directories());
    watched_ = file;
    watcher_->addPath(QString::fromStdString(file.string()));
    watcher_->addPath(QString::fromStdString(file.parent_path().string()));
}

QString ReportWorkbench::errorText() const {
    return error_->text();
}

void ReportWorkbench::reload() {
    try {
        report_.tpl() = Template::load(watched_);
    } catch (const TemplateError& e) {
        error_->setText(QString::fromStdString(e.what()));
        return;
    }
    // A renamed-over file is a new file for the watcher.
    if (!watcher_->files().contains(QString::fromStdString(watched_.string())))
        watcher_->addPath(QString::fromStdString(watched_.string()));
    render();
}

void ReportWorkbench::render() {
    try {
        doc_ = report_.prepare();
        error_->clear();
    } catch (const std::exception& e) {
        error_->setText(QString::fromStdString(e.what()));
        return;
    }
    unknown_->clear();
    for (const std::string& n : report_.unknownNames())
        unknown_->addItem(QString::fromStdString(n));
    pageNo_->setRange(1, std::max(1, pageCount()));
    showPage(std::min(pageNo_->value(), pageCount()) - 1);
}

void ReportWorkbench::showPage(int index) {
    if (!doc_ || index < 0 || index >= pageCount())
        return;
    page_->setPixmap(QPixmap::fromImage(renderPageImage(*doc_, index, 800)));
    page_->adjustSize();
}

bool ReportWorkbench::saveAsVariant() {
    if (watched_ == variant_)
        return true;  // the editor already writes the variant
    try {
        const std::string bytes = text::readFileBytes(watched_);
        const std::filesystem::path tmp =
            variant_.parent_path() /
            (variant_.filename().string() + ".tmp" + std::to_string(getpid()));
        text::writeFileBytes(tmp, bytes);
        std::filesystem::rename(tmp, variant_);
    } catch (const std::exception& e) {
        error_->setText(QStringLiteral("Die eigene Fassung kann nicht gespeichert werden: ") +
                        QString::fromStdString(e.what()));
        return false;
    }
    watch(variant_);
    reload();
    return true;
}

}  // namespace ymo::report
