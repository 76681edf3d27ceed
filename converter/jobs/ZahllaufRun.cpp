/*
 * Takes one batch run from program settings to exit code. run() loads the settings, lets
 * ReadControlFile() merge control file and command line into ctx_.control, opens the bank data and
 * hands over to one job method, which calls the routines held in jobs_. The methods pass almost
 * nothing to each other: parameters, log, totals and folders sit in ctx_, and the exit code in
 * exitCode_. A result of Stop leaves before ending(); the other two results go through it, so a
 * job method may return early without closing its files.
 */
#include "converter/jobs/ZahllaufRun.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>

#include "converter/core/Clock.h"
#include "converter/core/ConverterUtils.h"
#include "converter/jobs/ControlFile.h"
#include "platform/text/Text.h"

namespace ymo::converter {

namespace fs = std::filesystem;

namespace {

// Names that ending() deletes, both in the run's own folder and in a TEMPPFAD given by the control
// file. A job that starts using another fixed temporary name there needs it added here, or the
// file stays behind in TEMPPFAD.
const char* const kTempFiles[] = {"azvtemp.tmp", "azvdtatemp.tmp", "xml.tmp", "Inhalt.tmp"};

// A TMPDIR that is set but empty counts as unset and gives /tmp. The result is converted with
// ansi() because the settings it is checked with hold their text in that form.
std::string systemTempFolder() {
    const char* t = std::getenv("TMPDIR");
    return ansi(t != nullptr && *t != '\0' ? t : "/tmp");
}

// Both texts are kept as UTF-8 and have to pass through ansi() before they are joined to message
// text, which is already converted.
const char* kSevere = "Es ist ein schwerwiegender Fehler aufgetreten.";
const char* kSeeDocs = "Bitte beachten Sie die Programmdokumentation.";

}  // namespace

// The order is fixed: the run's own folder, then TEMPPFAD, then the data folder. TEMPPFAD appears
// only if the control file named it, so a defaulted shared folder is not listed. Before
// prepareTempFolder() has run the first entry is absent, and with nothing set the list is empty.
std::vector<fs::path> RunContext::workFolders() const {
    std::vector<fs::path> folders;
    if (!privateTempFolder.empty())
        folders.push_back(privateTempFolder);
    if (control.tempFolderGiven && !control.params.TEMPPFAD.empty())
        folders.push_back(ansiPath(control.params.TEMPPFAD));
    if (!prog.dataFolder.empty())
        folders.push_back(ansiPath(prog.dataFolder));
    return folders;
}

// Arguments are converted once here, so later code turns them into paths with ansiPath() and must
// not convert them again.
ZahllaufRun::ZahllaufRun(const std::vector<std::string>& args, fs::path executableFolder,
                         const JobRoutines& jobs)
    : jobs_(jobs) {
    for (const auto& a : args)
        ctx_.args.push_back(ansi(a));
    ctx_.executableFolder = std::move(executableFolder);
    // Points at this object's own copy of the routines, so the caller's may go away. A copied or
    // moved ZahllaufRun would still point into the old object; keep the run where it was
    // constructed.
    ctx_.jobs = &jobs_;
    std::error_code ec;
    // If the current folder cannot be determined the path stays empty, and ending() then skips the
    // way back.
    ctx_.startFolder = fs::current_path(ec);
}

// Only logs. It changes neither exitCode_ nor the progress flags, so after `return fatal(...)` the
// exit code is still 0, and the failure shows in the log and in Ende_Process=0 in Process.txt.
void ZahllaufRun::fatal(int number, const char* utf8Text) {
    ctx_.log.LogError(true, RunLog::NumberedLine(number, ansi(utf8Text)));
}

// Unlike fatal() this also sets the exit code. It does not end the run itself: callers return at
// once, and ending() still follows.
void ZahllaufRun::jobNotAvailable() {
    ctx_.log.LogError(
        true, RunLog::NumberedLine(kJobNotAvailableError, "Der Auftrag " + ctx_.params().JobWord +
                                                              ansi(" ist in dieser Programmversion "
                                                                   "nicht verfügbar.")));
    exitCode_ = kExitJobNotAvailable;
}

std::string ZahllaufRun::tempFile(const char* name) const {
    return ctx_.prog.tempFile(name);
}

// ------------------------------------------------------------ start-up

void ZahllaufRun::StartUpSettings() {
    LoadProgramSettings(ctx_.prog, ctx_.networkMode, ctx_.executableFolder);
    ctx_.prog.DatenFilePresent = 0;
    DataFileNames names = SetDataFileNames(ctx_.prog);
    // A data file counts as present only together with its index file; one of the two alone gives
    // 0.
    auto both = [](const std::string& a, const std::string& b) {
        return FileExistsFind(a + ".spa") && FileExistsFind(b + ".spa");
    };
    // The files as SetDataFileNames names them; only those are ever opened.
    ctx_.prog.DatenFilePresent = both(names.datenDat, names.datenIdx) ? 1 : 0;
    ctx_.prog.ZvFilePresent = both(names.zvDat, names.zvIdx) ? 1 : 0;
}

// Builds the settings in layers: reset values, control file lines, command line, presets,
// defaults. Failures before the log exists end in Stop with an exit code; later ones are logged
// and end in ChecksFailed, which skips the job but still gets the normal ending.
ControlFileResult ZahllaufRun::ReadControlFile() {
    ControlSettings& s = ctx_.control;
    BatchParams& p = s.params;
    ResetControlSettings(s, todayDayNumber(), secondsSinceMidnight());

    auto stopWithoutLog = [this](const std::string& ansiMessage, int code, int logNumber) {
        // There is no log of the run yet: the message goes to standard error and
        // is appended to the default log in the current folder, so a caller finds
        // it without losing the log of an earlier run. Its number is one of its
        // own, not one of the path checks'.
        std::string text = ansi(kSevere) + "\r\n\r\n" + ansiMessage + "\r\n\r\n" + ansi(kSeeDocs);
        ctx_.log.ShowText(text);
        // Failing to open this file is ignored: the message has already been shown, and the exit
        // code below is set either way.
        if (std::FILE* f = std::fopen(ansiPath("KlarzahlBatch.log").c_str(), "ab")) {
            std::string line = RunLog::NumberedLine(logNumber, ansiMessage) + "\r\n";
            std::fwrite(line.data(), 1, line.size(), f);
            std::fclose(f);
        }
        exitCode_ = code;
        return ControlFileResult::Stop;
    };

    // Besides catching an empty name, this guarantees two arguments for everything below,
    // including the iterator arithmetic on the remaining ones.
    if (ctx_.args.size() < 2 || ctx_.args[1].empty())
        return stopWithoutLog(ansi("Es wurde keine Steuerdatei als Parameter übergeben!"),
                              kExitNoControlFile, kLogNoControlFile);
    std::string bytes;
    std::error_code ec;
    fs::path controlPath = ansiPath(ctx_.args[1]);
    // A missing file, a folder and a read that fails halfway all end in the same message and exit
    // code. The error_code form keeps the test itself from throwing.
    bool readable = fs::is_regular_file(controlPath, ec);
    if (readable) {
        try {
            bytes = text::readFileBytes(controlPath);
        } catch (const std::exception&) {
            readable = false;
        }
    }
    if (!readable)
        return stopWithoutLog(ansi("Die Steuerdatei \"") + ctx_.args[1] +
                                  ansi("\" konnte nicht zum Lesen geöffnet werden!"),
                              kExitControlFileUnreadable, kLogControlFileUnreadable);

    // A control file saved as UTF-8 with its byte-order mark is read as such.
    if (StartsWithUtf8Bom(bytes))
        bytes = ansi(std::string_view(bytes).substr(3));
    for (const std::string& line : SplitControlLines(bytes))
        ApplyControlLine(s, line);

    // Skips the program name and the control file name. With exactly two arguments the list is
    // empty. What is recognised is applied after the control file's lines, on top of what they
    // set.
    std::vector<std::string> rest(ctx_.args.begin() + 2, ctx_.args.end());
    std::string recognised = ReadCommandLine(rest, p.commandLine);
    ApplyCommandLine(s, recognised, [this](const std::string& t) { ctx_.log.ShowText(t); });

    ApplyColumnPresets(s);
    // Network mode can only be switched on here; a control file without it does not undo what the
    // program settings chose.
    if (s.networkMode)
        ctx_.networkMode = true;

    // Nothing is created over an input: the log and Process.txt are tested
    // before they are made, every other output after the defaults below.
    if (auto clash =
            CheckOutputsAgainstInputs(OutputFilesOf(s, true), InputFilesOf(s, ctx_.args[1]));
        !clash.empty()) {
        // Only the first clash is reported, and only through ShowText: creating the log to report
        // it could overwrite the very input being protected.
        ctx_.log.ShowText(ansi(kSevere) + "\r\n\r\n" + clash.front().text + "\r\n\r\n" +
                          ansi(kSeeDocs));
        exitCode_ = kExitOutputIsInput;
        return ControlFileResult::Stop;
    }
    // A name made of blanks only counts as missing too.
    if (TrimText(p.LOGFILE).empty())
        p.LOGFILE = "KlarzahlBatch.log";
    // Process.txt goes beside the log. A log name without a folder, such as the default, leaves
    // LogFolder empty, and the plain name then refers to the current folder without a separator in
    // front.
    p.LogFolder = ExtractFileDir(p.LOGFILE);
    std::string process = p.LogFolder.empty() ? std::string("Process.txt")
                                              : IncludeBackslash(p.LogFolder) + "Process.txt";
    ctx_.processFile.setDirect(true);
    ctx_.processFile.create(ansiPath(process));

    if (!ctx_.log.createLog(ansiPath(p.LOGFILE))) {
        ctx_.log.ShowText(ansi(kSevere) + "\r\n\r\n" +
                          ansi("Die Log-Datei konnte nicht erzeugt werden!") + "\r\n\r\n" +
                          ansi(kSeeDocs));
        exitCode_ = kExitLogNotCreated;
        // run() skips ending() after Stop, so the file created just above has to be closed here.
        // WriteProcessFile() is not reached, and the file gets none of its lines.
        ctx_.processFile.close();
        return ControlFileResult::Stop;
    }

    ApplyDefaultJob(s);
    // From here on the log is open, so problems are collected instead of stopping at the first.
    // The later checks still run after an earlier one failed, and one run can report them all.
    bool ok = true;
    for (const auto& f : CheckFolders(s, systemTempFolder())) {
        ctx_.log.LogError(true, RunLog::NumberedLine(f.number, f.text));
        ok = false;
    }
    NormaliseDates(s, todayDayNumber());
    for (const auto& f : CheckInputFile(s)) {
        ctx_.log.LogError(true, RunLog::NumberedLine(f.number, f.text));
        ok = false;
    }
    ApplyDefaults(s, todayDayNumber());
    for (const auto& f :
         CheckOutputsAgainstInputs(OutputFilesOf(s, false), InputFilesOf(s, ctx_.args[1]))) {
        ctx_.log.LogError(true, RunLog::NumberedLine(f.number, f.text));
        ok = false;
    }
    // ChecksFailed leaves exitCode_ untouched. A caller recognises it by the numbered lines in the
    // log.
    return ok ? ControlFileResult::Ok : ControlFileResult::ChecksFailed;
}

// ------------------------------------------------------------ run

int ZahllaufRun::run() {
    ctx_.prog = ProgSettings{};
    ctx_.counters = BatchCounters{};
    StartUpSettings();
    ControlFileResult parsed = ReadControlFile();
    // Returns without ending(): no bank data, store or temporary folder has been opened yet, and
    // no Process.txt is to be filled.
    if (parsed == ControlFileResult::Stop)
        return exitCode_;
    BatchParams& p = ctx_.params();
    if (parsed == ControlFileResult::Ok) {
        ctx_.log.LogError(false, kVersionLine);
        // Init, Start_Process and Ende_Process mark how far the run came. If BLZ.dat cannot be
        // opened, Init is 1 and the job is never started; a job that breaks off has Start_Process
        // 1 but does not reach the line that sets Ende_Process.
        p.Init = 1;
        InitRecordStore(ctx_.store, ctx_.networkMode);
        ctx_.bank.setDataFolder(ctx_.control.bankDataFolder);
        if (!ctx_.bank.OpenBlzDat()) {
            fatal(21,
                  "Die Datenbank mit den Bankleitzahlen (BLZ.dat) konnte nicht geöffent "
                  "werden.");
        } else if (!ctx_.bank.OpenSepaDat()) {
            fatal(22, "Die Datenbank mit den SEPA-Daten (Sepa.dat) konnte nicht geöffent werden.");
        } else if (int version = ctx_.bank.SepaDataVersion();
                   version >= 0 && version != kRequiredSepaDataVersion) {
            // Reached only with a version of zero or more that differs from the required one; a
            // negative version is let through to the job.
            fatal(23, "Die Datenbanken passen nicht zum Programm.");
            ctx_.log.LogError(
                false, RunLog::NumberedLine(23, ansi("Bitte aktualisieren Sie Datenbanken und "
                                                     "Programm über ") +
                                                    ctx_.prog.updateSite + "."));
        } else {
            ctx_.bank.LoadSepaCountries(ctx_.sepaCountries);
            ctx_.sepaCountriesLoaded = true;
            // Has to come before runJob(), because the jobs take their temporary names from the
            // folder chosen here.
            prepareTempFolder();
            // A name of up to three characters is treated as no file: "a.x" is ignored, "a.xy" is
            // opened. AZV, ZKA, XML_LESEN and CAMT do not get this file even if it is named.
            if ((p.job == kJobDta || p.job == kJobKonvert || p.job == kJobCsv) &&
                p.KONVERT_FILE.size() > 3) {
                ctx_.konvertFile.open(ansiPath(p.KONVERT_FILE));
                if (ctx_.control.konvertBankName != 0)
                    ctx_.konvertFile.setBankNames(&ctx_.bank);
            }
            p.Start_Process = 1;
            runJob();
        }
    }
    // Also runs when the checks or the bank data failed, so that the log is closed and Process.txt
    // is filled in these cases too.
    ending();
    return exitCode_;
}

void ZahllaufRun::prepareTempFolder() {
    std::string base = IncludeBackslash(ctx_.params().TEMPPFAD);
    fs::path basePath = ansiPath(base);
    if (basePath.empty())
        basePath = ".";
    // What killed runs left behind goes first; runs still working keep theirs.
    RemoveTempFilesOfDeadRuns(basePath);
    // The run's temporary files live in a folder of their own, never under
    // predictable names in a folder others share.
    if (runTemp_.create(basePath)) {
        // A non-empty privateTempFolder is the sign for workFolders() and ending() that the run
        // has a folder of its own. It and prog.tempFolder must be set together, as ending()
        // deletes through tempFile() on the strength of it.
        ctx_.privateTempFolder = runTemp_.path();
        ctx_.prog.tempFolder = IncludeBackslash(pathToAnsi(ctx_.privateTempFolder));
    } else {
        // Nothing can be created in that folder at all; the jobs will report it.
        ctx_.prog.tempFolder = base;
    }
}

void ZahllaufRun::runJob() {
    switch (ctx_.params().job) {
        case kJobDta:
            runDta();
            break;
        case kJobAzv:
            runAzv();
            break;
        case kJobZka:
            runZkaOrKonvert(true);
            break;
        case kJobKonvert:
            runZkaOrKonvert(false);
            break;
        case kJobCsv:
            runCsv();
            break;
        case kJobXmlLesen:
            runXmlLesen();
            break;
        case kJobCamt:
            runCamt();
            break;
        // An unknown job number does nothing and logs nothing; Start_Process is already 1, while
        // no job method sets Ende_Process.
        default:
            break;
    }
}

// Handles credit transfers and direct debits one after the other, each with its own protocols,
// payment file and XML target. The lists made first are released by ending(), so the early returns
// need not do it.
void ZahllaufRun::runDta() {
    BatchParams& p = ctx_.params();
    if (jobs_.CreateDtaLists)
        jobs_.CreateDtaLists(ctx_);
    // The whole set is tested before any of it is called, so the job cannot stop halfway for want
    // of a later routine.
    if (!jobs_.ReadDtaInput || !jobs_.DtaDirections || !jobs_.BuildDtaPaymentFile ||
        !jobs_.WritePainFromPaymentFile)
        return jobNotAvailable();
    if (!jobs_.ReadDtaInput(ctx_)) {
        // Input that could not be read still counts as a finished run, in contrast to a protocol
        // that could not be created.
        p.Ende_Process = 1;
        return;
    }
    // Direction is 0 for credit transfers and 1 for direct debits, while markers and
    // BuildDtaPaymentFile count from 1. Direction 1 thus uses slot 1, marker 2, argument 2 and
    // XML_DATEI_LAST. A fatal() inside the loop leaves the method, so a direction still to come is
    // not attempted.
    for (int direction : jobs_.DtaDirections(ctx_)) {
        ctx_.seqNo = 0;
        if (!ctx_.log.WriteResultProtocol(kJobDta, direction,
                                          ctx_.dtaExecutionDate[static_cast<size_t>(direction)]))
            return fatal(7,
                         direction == 0
                             ? "Die Ergebnisdatei für Überweisungen konnte nicht erzeugt werden."
                             : "Die Ergebnisdatei für Lastschriften konnte nicht erzeugt werden.");
        if (!ctx_.log.WriteErrorProtocol(kJobDta, direction))
            return fatal(8, direction == 0
                                ? "Die Fehlerdatei für Überweisungen konnte nicht erzeugt werden."
                                : "Die Fehlerdatei für Lastschriften konnte nicht erzeugt werden.");
        ctx_.counters.note[static_cast<size_t>(direction)].kindMarker =
            static_cast<uint8_t>(direction + 1);
        if (jobs_.BuildDtaPaymentFile(ctx_, direction + 1)) {
            PainWriteResult r;
            jobs_.WritePainFromPaymentFile(ctx_, tempFile("xml.tmp"),
                                           direction == 0 ? p.XML_DATEI_UEBW : p.XML_DATEI_LAST, r);
            ctx_.log.WriteRunSummary(r.delivered, r.converted, r.faulty, kJobDta, direction);
            ctx_.log.closeResultAndError();
        }
    }
    p.Ende_Process = 1;
}

// Creates both protocols and the return list before it tests the routines, so these files exist
// even when the job turns out to be unavailable.
void ZahllaufRun::runAzv() {
    BatchParams& p = ctx_.params();
    ctx_.seqNo = 0;
    ctx_.totals.clear();
    if (jobs_.ClearAzvCounters)
        jobs_.ClearAzvCounters(ctx_);
    if (!ctx_.log.WriteResultProtocol(kJobAzv, 0))
        return fatal(7, "Die Ergebnisdatei für AZV-Zahlungen konnte nicht erzeugt werden.");
    if (!ctx_.log.WriteErrorProtocol(kJobAzv, 0))
        return fatal(8, "Die Fehlerdatei für AZV-Zahlungen konnte nicht erzeugt werden.");
    if (!ctx_.log.WriteDtazvReturnList())
        return fatal(12, "Die Ergebnisdatei für DTAZV-Zahlungen konnte nicht erzeugt werden.");
    ctx_.counters.note[0].kindMarker = 1;
    if (!jobs_.ReadDtazvInput || !jobs_.CountConvertibleAzvRecords || !jobs_.WriteAzvPain ||
        !jobs_.AzvRecordsWrittenBack || !jobs_.WriteDtazvReturnFile || !jobs_.AzvCounts)
        return jobNotAvailable();
    if (jobs_.ReadDtazvInput(ctx_, p.INPUT_FILE)) {
        // With no convertible record the XML file is not written at all. The return file below
        // depends on its own count and may still be written.
        if (jobs_.CountConvertibleAzvRecords(ctx_) == 0)
            ctx_.log.LogError(
                false, ansi("Es konnten keine Datensätze in SEPA-Zahlungen umgesetzt werden!"));
        else
            jobs_.WriteAzvPain(ctx_, p.XML_DATEI_UEBW);
        if (jobs_.AzvRecordsWrittenBack(ctx_) > 0)
            jobs_.WriteDtazvReturnFile(ctx_, p.AZV_DATEI_UEBW);
    }
    // Totals and summary are written even if the input could not be read, and the run then counts
    // as finished.
    ctx_.log.WriteResultTotals();
    ctx_.log.WriteErrorTotals();
    ctx_.log.WriteReturnListTotals();
    PainWriteResult r = jobs_.AzvCounts(ctx_);
    ctx_.log.WriteRunSummary(r.delivered, r.converted, r.faulty, kJobAzv, 0);
    p.Ende_Process = 1;
}

// ZKA and KONVERT share this flow and differ only in the two routines picked below.
void ZahllaufRun::runZkaOrKonvert(bool zka) {
    BatchParams& p = ctx_.params();
    if (!ctx_.log.WriteKonvertProtocol())
        return fatal(13, "Die Protokolldatei für die Konvertierung konnte nicht erzeugt werden.");
    const auto& detect = zka ? jobs_.DetectZkaFileKind : jobs_.DetectKonvertFileKind;
    const auto& convert = zka ? jobs_.RunZkaConversion : jobs_.RunKonvertConversion;
    if (!detect || !convert)
        return jobNotAvailable();
    int kind = detect(ctx_);
    bool ok = false;
    // A negative kind means no conversion: ok stays false and the failure line is logged. The
    // default name can only be chosen now because it depends on the kind. With kind 1 and no
    // OUTPUT_FILE the name ends in .asc and the conversion gets 2; with kind 0 it ends in .csv and
    // the conversion gets 1.
    if (kind >= 0) {
        if (TrimText(p.OUTPUT_FILE).empty())
            p.OUTPUT_FILE = ansi(kind == 1 ? "IBAN-Rück.asc" : "IBAN-Rück.csv");
        ok = convert(ctx_, kind + 1, p.INPUT_FILE, p.OUTPUT_FILE);
    }
    ctx_.log.LogError(false, ansi(ok ? "Die Umsetzung wurde erfolgreich durchgeführt."
                                     : "Die Umsetzung wurde nicht erfolgreich durchgeführt."));
    p.Ende_Process = 1;
}

void ZahllaufRun::runCsv() {
    BatchParams& p = ctx_.params();
    ctx_.seqNo = 0;
    int direction;
    if (p.LASTSCHRIFT == 0) {
        direction = kDirectionCreditTransfer;
    } else if (p.LASTSCHRIFT == 1) {
        direction = kDirectionDirectDebit;
    } else {
        // Any LASTSCHRIFT other than 0 or 1 ends the job without protocols or a log line, yet
        // marked as finished.
        p.Ende_Process = 1;
        return;
    }
    if (!ctx_.log.WriteResultProtocol(kJobCsv, direction))
        return fatal(7, direction == 0
                            ? "Die Ergebnisdatei für Überweisungen konnte nicht erzeugt werden."
                            : "Die Ergebnisdatei für Lastschriften konnte nicht erzeugt werden.");
    if (!ctx_.log.WriteErrorProtocol(kJobCsv, direction))
        return fatal(8, direction == 0
                            ? "Die Fehlerdatei für Überweisungen konnte nicht erzeugt werden."
                            : "Die Fehlerdatei für Lastschriften konnte nicht erzeugt werden.");
    // Filled before the routines run, because ending() writes the accompanying note whatever
    // becomes of the job.
    NoteRecord& note = ctx_.counters.note[static_cast<size_t>(direction)];
    note.kindMarker = static_cast<uint8_t>(direction + 1);
    note.creationDate = todayDayNumber();
    if (!jobs_.RunCsvConversion || !jobs_.WritePainFromPaymentFile)
        return jobNotAvailable();
    // On failure neither XML file nor summary is written, and the protocols stay open until
    // ending() closes them.
    if (jobs_.RunCsvConversion(ctx_)) {
        PainWriteResult r;
        jobs_.WritePainFromPaymentFile(ctx_, tempFile("xml.tmp"),
                                       direction == 0 ? p.XML_DATEI_UEBW : p.XML_DATEI_LAST, r);
        ctx_.log.WriteRunSummary(r.delivered, r.converted, r.faulty, kJobCsv, direction);
        ctx_.log.closeResultAndError();
    }
    p.Ende_Process = 1;
}

// The two tables reuse numbers with different meanings: -2 is a temporary file that could not be
// created for XML, but an invalid file kind for CAMT. The flag must therefore match the job. A
// code found in neither place logs nothing, so a new result code needs an entry here.
void ZahllaufRun::logJobResult(int result, bool camt) {
    static const std::map<int, const char*> xmlTexts = {
        {-1, "Die XML-Datei konnte nicht geöffnet werden!"},
        {-2, "Die temporäre Datei konnte nicht erzeugt werden!"},
        {-3, "Es konnte keine gültige XML-Datei gefunden werden!"},
        {-4, "Es wurde kei gültiger Group-Header gefunden!"},
        {-5, "Es wurden keine Sammlerdaten (PmInfo) gefunden!"},
        {-6, "Es wurden keine Transaktionsdaten (TxInfo) gefunden!"},
        {-7, "In die temporäre Datei konnte nicht geschrieben werden!"},
        {-8, "Die temporäre Datei konnte nicht geöffnet werden!"},
        {-9, "Die CSV-Datei konnte nicht erzeugt werden!"},
        {0, "Alles verlief erfolgreich!"},
    };
    static const std::map<int, const char*> camtTexts = {
        {0, "Die Camt-Dateien wurden erfolgreich ausgelesen."},
        {-1, "Die XML-Datei konnte nicht geöffnet werden!"},
        {-2, "Die Dateiart ist ungültig!"},
        {-10, "Die ZIP-Datei wurde nicht gefunden!"},
        {-11, "Die ZIP-Datei ist korrupt und nicht verwendbar!"},
        {-12, "Die Ergebnisdateien (beim Entpacken) konnten nicht erzeugt werden!"},
        {-13, "Beim Entpacken der ZIP-Datei ist ein unbekannter Fehler aufgetreten!"},
        {-14, "Die Datei DUNZIP.DLL wurde nicht gefunden!"},
        {-999, "Die CSV-Datei konnte nicht erzeugt werden!"},
    };
    const auto& texts = camt ? camtTexts : xmlTexts;
    auto it = texts.find(result);
    if (it != texts.end())
        ctx_.log.LogError(false, RunLog::NumberedLine(result, ansi(it->second)));
}

// Any result other than 0 is logged and returns before Ende_Process is set, so here, unlike in DTA
// or AZV, an unreadable input shows as an unfinished run.
void ZahllaufRun::runXmlLesen() {
    BatchParams& p = ctx_.params();
    if (!jobs_.ReadPainFile || !jobs_.WritePaymentCsv)
        return jobNotAvailable();
    int result = jobs_.ReadPainFile(ctx_, p.INPUT_FILE);
    if (result != 0)
        return logJobResult(result, false);
    result = jobs_.WritePaymentCsv(ctx_, p.OUTPUT_FILE);
    if (result != 0)
        return logJobResult(result, false);
    logJobResult(0, false);
    ctx_.log.LogError(false, FormatNumber(9, 0, 1, static_cast<double>(ctx_.totals.slot[0])) +
                                 ansi(" Datensätze wurden ausgelesen."));
    p.Ende_Process = 1;
}

void ZahllaufRun::runCamt() {
    BatchParams& p = ctx_.params();
    ctx_.totals.clear();
    int result = 0;
    // The CSV file is created before the input is looked at. If that fails, -999 skips the reading
    // and serves only to pick the text in logJobResult().
    if (!ctx_.csvOutput.create(ansiPath(p.OUTPUT_FILE)))
        result = -999;
    if (result == 0) {
        if (!jobs_.RunCamtZip || !jobs_.ReadCamtFile)
            return jobNotAvailable();
        // Detection can only switch ZIP handling on. A CAMT_ZIP already set sends the input to the
        // ZIP routine even if it is not recognised as one.
        if (IsZipFile(p.INPUT_FILE))
            p.CAMT_ZIP = 1;
        result = p.CAMT_ZIP != 0 ? jobs_.RunCamtZip(ctx_, p.INPUT_FILE)
                                 : jobs_.ReadCamtFile(ctx_, p.INPUT_FILE, p.CAMT_SAMMLER);
    }
    logJobResult(result, true);
    if (result == 0)
        p.Ende_Process = 1;
}

// ------------------------------------------------------------ ending

void ZahllaufRun::ending() {
    BatchParams& p = ctx_.params();
    if (jobs_.FreeDtaLists)
        jobs_.FreeDtaLists(ctx_);
    ctx_.log.WriteAccompanyingNote();

    ctx_.csvOutput.close();
    ctx_.konvertFile.close();
    ctx_.log.logFile().close();
    ctx_.log.resultFile().close();
    ctx_.log.errorFile().close();
    ctx_.log.returnListFile().close();
    ctx_.log.konvertProtocolFile().close();
    ctx_.mandateForms.close();

    std::error_code ec;
    // A relative TEMPPFAD is resolved against the current folder, so the start folder is restored
    // before anything is deleted. A failure to change back is ignored.
    if (!ctx_.startFolder.empty())
        fs::current_path(ctx_.startFolder, ec);

    // Temporary files: the run's own folder, and the four names in a TEMPPFAD that
    // the control file named (the converter's work folder); never in a shared
    // temporary folder the run did not choose.
    if (!ctx_.privateTempFolder.empty()) {
        for (const char* name : kTempFiles)
            DeleteFileIfExists(tempFile(name));
    }
    if (ctx_.control.tempFolderGiven && !TrimText(p.TEMPPFAD).empty()) {
        for (const char* name : kTempFiles)
            DeleteFileIfExists(IncludeBackslash(p.TEMPPFAD) + name);
    }

    ctx_.bank.CloseSepaDat();
    ctx_.bank.CloseBlzDat();
    if (jobs_.CloseMandateStore)
        jobs_.CloseMandateStore(ctx_);
    ctx_.parties.close();
    ExitRecordStore(ctx_.store);
    // Last: every output is closed, so a file still under its temporary name
    // beside its target was never completed.
    runTemp_.remove();

    // Taken after all the cleaning up, so the duration in Process.txt includes it.
    p.finishTime = secondsSinceMidnight();
    WriteProcessFile();
}

// Key, value and finished line are each cut to 30 characters, and the last cut decides:
// "FERTIG_ZEIT=" takes 12, leaving 18 for the value. The value is cut before it is trimmed, so
// leading blanks use up its share.
void ZahllaufRun::WriteProcessLine(std::string_view key, std::string_view value) {
    std::string line = UpperCaseDE(key.substr(0, std::min<size_t>(30, key.size()))) + "=" +
                       TrimText(value.substr(0, std::min<size_t>(30, value.size())));
    ctx_.processFile.writeLine(line.substr(0, std::min<size_t>(30, line.size())));
}

void ZahllaufRun::WriteProcessFile() {
    const BatchParams& p = ctx_.params();
    WriteProcessLine("AUFTRAG", p.JobWord);
    WriteProcessLine("Datum", DayToDottedDate(p.runDate));
    WriteProcessLine("Start_Zeit", TimeToText(p.startTime));
    WriteProcessLine("Fertig_Zeit", TimeToText(p.finishTime));
    WriteProcessLine("Zeitdauer", TimeToText(p.finishTime - p.startTime));
    WriteProcessLine("Init", p.Init ? "1" : "0");
    WriteProcessLine("Start_Process", p.Start_Process ? "1" : "0");
    WriteProcessLine("Ende_Process", p.Ende_Process ? "1" : "0");
    ctx_.processFile.close();
}

}  // namespace ymo::converter
