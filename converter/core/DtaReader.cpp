#include "converter/core/DtaReader.h"

#include <algorithm>
#include <filesystem>
#include <string_view>

#include "converter/core/AnsiText.h"
#include "converter/core/ConverterUtils.h"

namespace ymo::converter {

namespace fs = std::filesystem;

namespace {

constexpr size_t kBlock = kDtaBlockSize;

// Positions count from 1, as the format describes them.
std::string field(const std::string& b, int pos, int width) {
    size_t start = static_cast<size_t>(pos - 1);
    if (start >= b.size())
        return std::string(static_cast<size_t>(width), ' ');
    std::string s = b.substr(start, static_cast<size_t>(width));
    s.resize(static_cast<size_t>(width), ' ');
    return s;
}

void put(std::string& b, int pos, std::string_view text) {
    size_t start = static_cast<size_t>(pos - 1);
    for (size_t i = 0; i < text.size() && start + i < b.size(); ++i)
        b[start + i] = text[i];
}

void blank(std::string& b, int pos, int width) {
    put(b, pos, std::string(static_cast<size_t>(width), ' '));
}

void blankRest(std::string& b, int pos) {
    if (pos <= static_cast<int>(b.size()))
        blank(b, pos, static_cast<int>(b.size()) - pos + 1);
}

void spacesToZeros(std::string& b, int pos, int width) {
    for (int i = 0; i < width; ++i) {
        size_t at = static_cast<size_t>(pos - 1 + i);
        if (at < b.size() && b[at] == ' ')
            b[at] = '0';
    }
}

// A numeric field: blanks count as zeros, anything else that is no digit makes
// the field worth 0 (and so a fault where 0 is one).
int64_t number(const std::string& b, int pos, int width) {
    int64_t v = 0;
    for (char c : field(b, pos, width)) {
        if (c == ' ')
            c = '0';
        if (c < '0' || c > '9')
            return 0;
        v = v * 10 + (c - '0');
    }
    return v;
}

// Digits right-aligned in the width; non-digits become zeros.
std::string digits(std::string_view s, size_t width) {
    std::string t = AlignText(TrimText(s), static_cast<int>(width), 'R');
    for (char& c : t)
        if (c < '0' || c > '9')
            c = '0';
    return t;
}

bool startsWith(const std::string& b, std::string_view p) {
    return b.size() >= p.size() && std::string_view(b).substr(0, p.size()) == p;
}

bool isARecord(const std::string& b) {
    return startsWith(b, "0128A");
}
bool isERecord(const std::string& b) {
    return startsWith(b, "0128E");
}

void normalizeAt(std::string& b, int pos) {
    put(b, pos, NormalizeDtaText(field(b, pos, 27)));
}

void alignAt(std::string& b, int pos) {
    put(b, pos, AlignText(TrimText(field(b, pos, 27)), 27, 'L'));
}

// Resolves the output of a pass: a folder gets the pass's own file name.
int resolveOutput(DtaPassParams& p, const char* defaultName, fs::path& out) {
    std::error_code ec;
    if (TrimText(p.outputFile).empty())
        return dta::kFolderMissing;
    fs::path given = ansiPath(p.outputFile);
    if (fs::is_directory(given, ec)) {
        out = given / defaultName;
    } else {
        fs::path parent = given.parent_path();
        if (!parent.empty() && !fs::is_directory(parent, ec))
            return dta::kFolderMissing;
        out = given;
    }
    p.writtenFile = pathToAnsi(out);
    return 0;
}

// Reads up to one block; returns the bytes read (0 at the end), -1 on a read error.
int readBlock(std::ifstream& in, std::string& block) {
    block.assign(kBlock, ' ');
    in.read(block.data(), static_cast<std::streamsize>(kBlock));
    if (in.bad())
        return -1;
    auto n = static_cast<size_t>(in.gcount());
    block.resize(n);
    return static_cast<int>(n);
}

bool isRecordStart(const std::string& b) {
    return isARecord(b) || isERecord(b) || DtaExtensionPartsOf(b) >= 0;
}

// The further segments of a C record whose first block was just read. A record
// start among them ends the record early (it is read again as the next record);
// missing segments count as blank, as the check fills them.
int readSegments(std::ifstream& in, int count, std::vector<std::string>& segments) {
    std::string b;
    const size_t wanted = segments.size() + static_cast<size_t>(std::max(count, 0));
    for (int s = 0; s < count; ++s) {
        int n = readBlock(in, b);
        if (n < 0)
            return dta::kReadError;
        if (n == 0)
            break;
        if (n < static_cast<int>(kBlock))
            return dta::kStructureError;
        if (isRecordStart(b)) {
            in.clear();
            in.seekg(-static_cast<std::streamoff>(kBlock), std::ios::cur);
            break;
        }
        segments.push_back(b);
    }
    while (segments.size() < wanted)
        segments.emplace_back(kBlock, ' ');
    return 0;
}

// The names of a DTA file in the DTA character set, record by record.
class TextNormalizer {
  public:
    void apply(std::string& b) {
        if (isARecord(b)) {
            segment_ = 0;
            normalizeAt(b, 24);  // A6
            return;
        }
        if (isERecord(b)) {
            segment_ = 0;
            return;
        }
        if (DtaExtensionPartsOf(b) >= 0) {
            segment_ = 1;
            normalizeAt(b, 94);  // C14a
            return;
        }
        if (segment_ == 0 || segment_ >= 6)
            return;
        ++segment_;
        if (segment_ == 2) {
            for (int pos : {1, 28, 62, 91})
                normalizeAt(b, pos);
        } else if (segment_ <= 5) {
            for (int pos : {3, 32, 61, 90})
                normalizeAt(b, pos);
        } else {
            normalizeAt(b, 3);
        }
    }

  private:
    int segment_ = 0;
};

// Position of extension part j (0..14) within its segment, and that segment (2..6).
void partPlace(int j, int& segment, int& pos) {
    if (j < 2) {
        segment = 2;
        pos = j == 0 ? 60 : 89;
    } else {
        segment = 3 + (j - 2) / 4;
        pos = 1 + 29 * ((j - 2) % 4);
    }
}

// The check of one block after the other.
class DtaChecker {
  public:
    DtaChecker(DtaPassParams& params, DtaErrorList& errors) : p_(params), errors_(errors) {}

    // 0 or a failure code; out receives what goes to the output for this block.
    int block(std::string b, std::string& out) {
        bool recordStart = isARecord(b) || isERecord(b) || DtaExtensionPartsOf(b) >= 0;
        if (recordStart && remaining_ > 0)
            completeRecord(out);
        if (isARecord(b)) {
            checkA(b);
            out += b;
            return 0;
        }
        if (isERecord(b)) {
            int r = checkE(b);
            if (r == 0)
                out += b;
            return r;
        }
        if (int k = DtaExtensionPartsOf(b); k >= 0) {
            // A C record outside any logical file belongs to no record.
            if (!aOpen_)
                return 0;
            parts_ = k;
            segment_ = 1;
            remaining_ = DtaSegmentsOfLength(187 + 29 * k) - 1;
            checkC1(b);
            out += b;
            return 0;
        }
        if (remaining_ > 0) {
            nextSegment(b);
            out += b;
        }
        return 0;
    }

    void finish(std::string& out) {
        if (remaining_ > 0)
            completeRecord(out);
        p_.logicalFiles = logical_;
        p_.severalFiles = logical_ > 1;
    }

  private:
    // A C record cut short by the next record gets blank segments, so every reader
    // after the check sees whole records; the blanks are faults of that record.
    void completeRecord(std::string& out) {
        while (remaining_ > 0) {
            std::string b(kBlock, ' ');
            nextSegment(b);
            out += b;
        }
    }

    void nextSegment(std::string& b) {
        --remaining_;
        ++segment_;
        if (segment_ == 2)
            checkC2(b);
        else
            checkParts(b, segment_);
    }

    void add(int code, const char* fieldName, const char* utf8Message, const std::string& name,
             int64_t amount) {
        DtaErrorEntry e;
        e.code = code;
        e.recordNumber = record_;
        e.logicalFile = logical_;
        e.fieldName = fieldName;
        e.message = ansi(utf8Message).substr(0, 50);
        e.name = name.substr(0, std::min<size_t>(27, name.size()));
        e.direction = static_cast<uint8_t>(direction_);
        e.amount = amount;
        errors_.AddDtaError(std::move(e));
    }
    void addC(const char* fieldName, const char* message) {
        add(dta::kFieldOfC, fieldName, message, cName_, cAmount_);
    }

    void checkA(std::string& b) {
        ++logical_;
        ++record_;
        aOpen_ = true;
        count_ = amountSum_ = accountSum_ = bankCodeSum_ = 0;
        direction_ = b[5] == 'G' ? 0 : 1;
        euro_ = b[127] == '1';
        put(b, 16, "00000000");  // A5
        if (number(b, 8, 8) < 10000000)
            add(dta::kFieldOfA, "A4", "Ungültige oder fehlende Bankleitzahl", "A-Satz", 0);
        alignAt(b, 24);            // A6
        spacesToZeros(b, 51, 6);   // A7
        spacesToZeros(b, 71, 10);  // A10
        spacesToZeros(b, 61, 10);  // A9
        if (number(b, 61, 10) < 1)
            add(dta::kFieldOfA, "A9", "Fehlende Auftraggeber Kontonummer", "A-Satz", 0);
        blank(b, 81, 15);   // A11
        blank(b, 104, 24);  // A11c
    }

    void checkC1(std::string& b) {
        ++record_;
        ++count_;
        present_ = 0;
        cName_ = TrimText(field(b, 94, 27));
        spacesToZeros(b, 14, 77);  // C4 .. C12
        cAmount_ = number(b, 80, 11);
        int64_t c4 = number(b, 14, 8), c5 = number(b, 22, 10), c9 = number(b, 51, 11);
        if (c4 < 10000000)
            addC("C4", "Ungültige oder fehlende Bankleitzahl");
        if (c5 < 1)
            addC("C5", "Ungültige oder fehlende Kontonummer");
        if (!euro_ && c9 < 1)
            addC("C9", "Fehlender DM-Betrag");
        if (number(b, 62, 8) < 10000000)
            addC("C10", "Ungültige oder fehlende Bankleitzahl");
        if (number(b, 70, 10) < 1)
            addC("C11", "Ungültige oder fehlende Kontonummer");
        if (euro_ && cAmount_ < 1)
            addC("C12", "Fehlender EUR-Betrag");
        if (cName_.empty())
            addC("C14a", "Fehlender Empfängername");
        put(b, 32, "0");  // C6 first and last character
        put(b, 44, "0");
        put(b, 50, " ");   // C8
        blank(b, 91, 3);   // C13
        blank(b, 121, 8);  // C14b
        if (euro_)
            put(b, 51, "00000000000");
        else
            put(b, 80, "00000000000");
        bankCodeSum_ += c4;
        accountSum_ += c5;
        amountSum_ += euro_ ? cAmount_ : c9;
    }

    void checkC2(std::string& b) {
        if (TrimText(field(b, 1, 27)).empty())
            addC("C15", "Fehlender Auftraggebername");
        alignAt(b, 1);
        alignAt(b, 28);
        char c17a = b[54];
        if (euro_ ? c17a != '1' : c17a != ' ')
            addC("C17a", "Falsches Währungskennzeichen");
        blank(b, 56, 2);  // C17b
        spacesToZeros(b, 58, 2);
        int announced = static_cast<int>(number(b, 58, 2));
        // Parts beyond what the length field makes room for do not exist.
        present_ = std::min(announced, parts_);
        checkParts(b, 2);
    }

    // Trims the texts of the present parts of a segment and blanks what follows.
    void checkParts(std::string& b, int segment) {
        int end = segment == 2 ? 60 : 1;
        for (int j = 0; j < present_; ++j) {
            int s, pos;
            partPlace(j, s, pos);
            if (s != segment)
                continue;
            alignAt(b, pos + 2);
            end = pos + 29;
        }
        blankRest(b, end);
    }

    int checkE(std::string& b) {
        if (!aOpen_) {
            p_.recordNumber = record_ + 1;
            p_.fieldName = "E";
            return dta::kERecordBeforeA;
        }
        if (count_ == 0) {
            p_.recordNumber = record_ + 1;
            p_.fieldName = "E";
            return dta::kERecordBeforeC;
        }
        ++record_;
        int64_t amount = euro_ ? number(b, 65, 13) : number(b, 18, 13);
        if (number(b, 11, 7) != count_)
            add(dta::kWrongCount, "E4", "Anzahl der Datensätze ist falsch", "E-Satz", 0);
        if (amount != amountSum_)
            add(dta::kWrongAmountSum, "E8", "Summe der Beträge ist falsch", "E-Satz", 0);
        if (number(b, 31, 17) != accountSum_)
            add(dta::kWrongAccountSum, "E6", "Summe der Kontonummern ist falsch", "E-Satz", 0);
        if (number(b, 48, 17) != bankCodeSum_)
            add(dta::kWrongBankCodeSum, "E7", "Summe der Bankleitzahlen ist falsch", "E-Satz", 0);
        blank(b, 6, 5);  // E3
        count_ = amountSum_ = accountSum_ = bankCodeSum_ = 0;
        aOpen_ = false;
        return 0;
    }

    DtaPassParams& p_;
    DtaErrorList& errors_;
    int32_t record_ = 0, logical_ = 0;
    bool aOpen_ = false, euro_ = true;
    int direction_ = 0;
    int64_t count_ = 0, amountSum_ = 0, accountSum_ = 0, bankCodeSum_ = 0;
    int remaining_ = 0, segment_ = 0, parts_ = 0, present_ = 0;
    std::string cName_;
    int64_t cAmount_ = 0;
};

void failed(DtaPassParams& p, int code) {
    std::string first, second;
    if (DtaCheckText(code, first, second))
        p.message = second.empty() ? first : first + " " + second;
}

}  // namespace

// ---------------------------------------------------------------- error list

void DtaErrorList::AddDtaError(DtaErrorEntry entry) {
    entries_.push_back(std::move(entry));
}

bool DtaErrorList::DtaErrorExists(int32_t logicalFile, int32_t recordNumber) const {
    return std::any_of(entries_.begin(), entries_.end(), [&](const DtaErrorEntry& e) {
        return e.logicalFile == logicalFile && e.recordNumber == recordNumber;
    });
}

bool DtaErrorList::TotalsWrong(int32_t logicalFile) const {
    return std::any_of(entries_.begin(), entries_.end(), [&](const DtaErrorEntry& e) {
        return e.logicalFile == logicalFile && e.code <= dta::kWrongCount &&
               e.code >= dta::kWrongBankCodeSum;
    });
}

// ---------------------------------------------------------------- payment views

DtaBlockFields DtaPayment::blockFields() const {
    DtaBlockFields f;
    f.bankCode = counterBankCode;
    f.account = counterAccount;
    f.nameLine1 = counterNames.empty() ? std::string() : counterNames[0];
    f.purposeLine1 = AlignText(purposeLines.empty() ? std::string() : purposeLines[0], 27, 'L');
    f.amountText = amountText;
    return f;
}

DtaTagTexts DtaPayment::tagTexts() const {
    DtaTagTexts t;
    for (size_t i = 0; i < purposeLines.size() && i < 14; ++i)
        t[i] = purposeLines[i];
    if (counterNames.size() > 1)
        t[14] = counterNames[1];
    if (orderingNames.size() > 1)
        t[15] = orderingNames[1];
    return t;
}

// ---------------------------------------------------------------- record shapes

int DtaExtensionPartsOf(std::string_view b) {
    if (b.size() < 5 || b[4] != 'C')
        return -1;
    int length = 0;
    for (int i = 0; i < 4; ++i) {
        if (b[static_cast<size_t>(i)] < '0' || b[static_cast<size_t>(i)] > '9')
            return -1;
        length = length * 10 + (b[static_cast<size_t>(i)] - '0');
    }
    if (length < 187 || (length - 187) % 29 != 0 || (length - 187) / 29 > 15)
        return -1;
    return (length - 187) / 29;
}

int DtaSegmentsOfLength(int length) {
    if (length <= 245)
        return 2;
    if (length <= 361)
        return 3;
    if (length <= 477)
        return 4;
    if (length <= 593)
        return 5;
    return 6;
}

std::string NormalizeDtaText(std::string_view text) {
    return AlignText(KeepDtaCharacters(UpperCaseDE(ReplaceUmlautsDin(text))), 27, 'L');
}

// ---------------------------------------------------------------- normalising pass

int NormalizeDtaFile(DtaPassParams& p) {
    std::ifstream in(ansiPath(p.inputFile), std::ios::binary);
    if (!in)
        return dta::kInputNotOpened;
    std::string head(200, '\0');
    in.read(head.data(), 200);
    if (in.bad())
        return dta::kDamagedBlock;
    head.resize(static_cast<size_t>(in.gcount()));
    static const char* const starts[] = {"0128AGK", "0128ALK", "0128ALB", "0128AGB"};
    if (std::none_of(std::begin(starts), std::end(starts),
                     [&](const char* s) { return startsWith(head, s); }))
        return dta::kNotDta;

    fs::path outPath;
    if (int r = resolveOutput(p, "DTATMP01.$$$", outPath); r != 0)
        return r;
    std::ofstream out(outPath, std::ios::binary | std::ios::trunc);
    if (!out)
        return dta::kOutputNotCreated;
    in.clear();
    in.seekg(0);

    TextNormalizer normalizer;
    auto emit = [&](std::string& block) {
        normalizer.apply(block);
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
        return static_cast<bool>(out);
    };

    // Files written by editors carry line breaks; LF alone counts too, since a
    // file that passed through a Unix system has lost its CRs.
    std::string_view first(head.data(), std::min<size_t>(132, head.size()));
    bool textMode =
        first.find('\r') != std::string_view::npos || first.find('\n') != std::string_view::npos;
    if (textMode) {
        std::string line;
        bool more = true;
        while (more) {
            line.clear();
            bool ended = false;
            int c;
            while ((c = in.get()) != std::char_traits<char>::eof()) {
                if (c == '\r') {
                    if (in.peek() == '\n')
                        in.get();
                    ended = true;
                    break;
                }
                if (c == '\n') {
                    ended = true;
                    break;
                }
                // A line is read up to 255 characters; the rest of it is passed over.
                if (line.size() < 255 && c != 26)
                    line += static_cast<char>(c);
            }
            if (in.bad())
                return dta::kDamagedBlock;
            more = ended;
            if (line.empty())
                continue;
            line.resize(kBlock, ' ');
            if (!emit(line))
                return dta::kWriteError;
        }
    } else {
        std::string block;
        for (;;) {
            int n = readBlock(in, block);
            if (n < 0)
                return dta::kDamagedBlock;
            if (n == 0)
                break;
            block.erase(std::remove_if(block.begin(), block.end(),
                                       [](char c) { return c == '\n' || c == '\r' || c == 26; }),
                        block.end());
            if (block.size() < 5) {
                if (block.find_first_not_of(' ') != std::string::npos)
                    return dta::kDamagedBlock;
                continue;
            }
            if (block.size() < kBlock) {
                if (block[4] != 'E')
                    return dta::kDamagedBlock;
                block.resize(kBlock, ' ');
            }
            if (!emit(block))
                return dta::kWriteError;
        }
    }
    out.flush();
    return out ? 0 : dta::kWriteError;
}

// ---------------------------------------------------------------- check pass

int CheckDtaRecords(const std::string& blocks, std::string& output, DtaPassParams& params,
                    DtaErrorList& errors) {
    DtaChecker checker(params, errors);
    output.clear();
    for (size_t at = 0; at < blocks.size(); at += kBlock) {
        std::string b = blocks.substr(at, kBlock);
        if (b.size() < kBlock) {
            failed(params, dta::kCheckReadError);
            return dta::kCheckReadError;
        }
        if (int r = checker.block(b, output); r != 0) {
            failed(params, r);
            return r;
        }
    }
    checker.finish(output);
    return 0;
}

int CheckDtaFile(DtaPassParams& p, DtaErrorList& errors) {
    fs::path outPath;
    if (int r = resolveOutput(p, "DTATMP02.$$$", outPath); r != 0) {
        failed(p, r);
        return r;
    }
    std::ifstream in(ansiPath(p.inputFile), std::ios::binary);
    if (!in) {
        failed(p, dta::kCheckInputNotOpened);
        return dta::kCheckInputNotOpened;
    }
    std::ofstream out(outPath, std::ios::binary | std::ios::trunc);
    if (!out) {
        failed(p, dta::kOutputNotCreated);
        return dta::kOutputNotCreated;
    }
    DtaChecker checker(p, errors);
    std::string block;
    for (;;) {
        int n = readBlock(in, block);
        if (n == 0)
            break;
        if (n < 0 || n < static_cast<int>(kBlock)) {
            failed(p, dta::kCheckReadError);
            return dta::kCheckReadError;
        }
        std::string accepted;
        if (int r = checker.block(block, accepted); r != 0) {
            failed(p, r);
            return r;
        }
        if (!out.write(accepted.data(), static_cast<std::streamsize>(accepted.size()))) {
            failed(p, dta::kCheckReadError);
            return dta::kCheckReadError;
        }
    }
    std::string rest;
    checker.finish(rest);
    out.write(rest.data(), static_cast<std::streamsize>(rest.size()));
    out.flush();
    if (!out) {
        failed(p, dta::kCheckReadError);
        return dta::kCheckReadError;
    }
    return 0;
}

// ---------------------------------------------------------------- header reader

void DtaHeaderReader::close() {
    if (in_.is_open())
        in_.close();
    in_.clear();
    open_ = false;
}

int DtaHeaderReader::ReadDtaHeader(const std::string& fileName, DtaHeader& header, bool first) {
    if (first) {
        close();
        std::error_code ec;
        fs::path path = ansiPath(fileName);
        if (!fs::exists(path, ec))
            return dta::kFileMissing;
        in_.open(path, std::ios::binary);
        if (!in_)
            return dta::kHeaderNotOpened;
        open_ = true;
        logicalFile_ = 0;
    }
    if (!open_)
        return dta::kHeaderNotOpened;
    header = DtaHeader{};
    bool haveA = false, haveC = false, euro = true;
    std::string b;
    for (;;) {
        int n = readBlock(in_, b);
        if (n < 0)
            return dta::kReadError;
        if (n == 0)
            // A logical file without its E record would lose its payments unseen.
            return haveA ? dta::kStructureError : dta::kNoFurtherFile;
        if (n < static_cast<int>(kBlock))
            return dta::kStructureError;
        if (isARecord(b)) {
            if (haveA)
                return dta::kStructureError;
            haveA = true;
            haveC = false;
            ++logicalFile_;
            euro = b[127] == '1';
            header.direction = b[5] == 'G' ? 0 : 1;
            header.logicalFile = logicalFile_;
            header.bankCode = field(b, 8, 8);
            header.account = digits(field(b, 61, 10), 10);
            header.name = TrimText(field(b, 24, 27));
            std::string a7 = field(b, 51, 6);
            int yy = static_cast<int>(number(b, 55, 2));
            header.creationDate = a7.substr(0, 4) + (yy <= 80 ? "20" : "19") + a7.substr(4, 2);
            header.reference = field(b, 71, 10);
            header.executionDate = TrimText(field(b, 96, 8));
            header.currency = euro ? "EUR" : "DEM";
        } else if (int k = DtaExtensionPartsOf(b); k >= 0) {
            if (!haveA)
                return dta::kStructureError;
            haveC = true;
            std::vector<std::string> segments;
            if (int r = readSegments(in_, DtaSegmentsOfLength(187 + 29 * k) - 1, segments); r != 0)
                return r;
        } else if (isERecord(b)) {
            if (!haveA || !haveC)
                return dta::kStructureError;
            header.count = TrimText(field(b, 11, 7));
            header.amountSum = TrimText(euro ? field(b, 65, 13) : field(b, 18, 13));
            header.accountSum = TrimText(field(b, 31, 17));
            header.bankCodeSum = TrimText(field(b, 48, 17));
            return 0;
        }
    }
}

// ---------------------------------------------------------------- payment reader

void DtaPaymentReader::CloseDtaReader() {
    if (in_.is_open())
        in_.close();
    in_.clear();
    open_ = false;
    index_.clear();
}

int DtaPaymentReader::ReadFirstDtaPayment(const std::string& fileName, DtaPayment& payment) {
    CloseDtaReader();
    std::error_code ec;
    fs::path path = ansiPath(fileName);
    if (!fs::exists(path, ec))
        return dta::kFileMissing;
    in_.open(path, std::ios::binary);
    if (!in_)
        return dta::kHeaderNotOpened;
    open_ = true;
    direction_ = 0;
    euro_ = true;
    logicalFile_ = recordNumber_ = paymentNumber_ = 0;
    return ReadNextDtaPayment(payment);
}

int DtaPaymentReader::ReadNextDtaPayment(DtaPayment& payment) {
    if (!open_)
        return dta::kHeaderNotOpened;
    std::string b;
    for (;;) {
        int64_t position = static_cast<int64_t>(in_.tellg());
        int n = readBlock(in_, b);
        if (n < 0)
            return dta::kReadError;
        if (n == 0)
            return dta::kEndOfFile;
        if (n < static_cast<int>(kBlock))
            return dta::kStructureError;
        if (isARecord(b)) {
            ++recordNumber_;
            ++logicalFile_;
            direction_ = b[5] == 'G' ? 0 : 1;
            euro_ = b[127] == '1';
            paymentNumber_ = 0;
            continue;
        }
        if (isERecord(b)) {
            ++recordNumber_;
            continue;
        }
        int k = DtaExtensionPartsOf(b);
        if (k < 0)
            continue;
        ++recordNumber_;
        std::vector<std::string> segments{b};
        if (int r = readSegments(in_, DtaSegmentsOfLength(187 + 29 * k) - 1, segments); r != 0)
            return r;
        const std::string& s1 = segments[0];
        const std::string& s2 = segments[1];
        payment = DtaPayment{};
        payment.counterBankCode = field(s1, 14, 8);
        payment.counterAccount = field(s1, 22, 10);
        payment.customerNumber = field(s1, 32, 13).substr(1, 11);
        payment.textKey = field(s1, 45, 2);
        payment.textKeyExtension = field(s1, 47, 3);
        payment.amountText = digits(euro_ ? field(s1, 80, 11) : field(s1, 51, 11), 12);
        payment.amount = number(payment.amountText, 1, 12);
        payment.orderingBankCode = field(s1, 62, 8);
        payment.orderingAccount = field(s1, 70, 10);
        auto add = [](std::vector<std::string>& list, size_t limit, const std::string& text) {
            std::string t = TrimText(text);
            if (!t.empty() && list.size() < limit)
                list.push_back(t);
        };
        add(payment.counterNames, 2, field(s1, 94, 27));
        add(payment.orderingNames, 2, field(s2, 1, 27));
        add(payment.purposeLines, 14, field(s2, 28, 27));
        payment.currency = s2[54] == '1' ? "EUR" : "DEM";
        int present = std::min(static_cast<int>(number(s2, 58, 2)), k);
        for (int j = 0; j < present; ++j) {
            int seg, pos;
            partPlace(j, seg, pos);
            const std::string& s = segments[static_cast<size_t>(seg - 1)];
            std::string type = field(s, pos, 2);
            std::string text = field(s, pos + 2, 27);
            if (type == "01")
                add(payment.counterNames, 2, text);
            else if (type == "02")
                add(payment.purposeLines, 14, text);
            else if (type == "03")
                add(payment.orderingNames, 2, text);
        }
        payment.direction = direction_;
        payment.logicalFile = logicalFile_;
        payment.recordNumber = recordNumber_;
        payment.paymentNumber = ++paymentNumber_;
        index_.push_back(
            {position, logicalFile_, payment.currency, direction_, payment.paymentNumber});
        return 0;
    }
}

}  // namespace ymo::converter
