// The report engine on long lists: an empty document, 100 and 1,000 pages, each
// prepared and written to PDF in a process of its own so that its peak memory is
// its own. Goals: 1,000 pages in under 10 s; time and memory above the empty
// document grow linearly (1,000 pages at most 12 times 100 pages).
//   report_benchmark            runs the three cases and prints the table
//   report_benchmark <pages>    one case (used by the above)

#include <QGuiApplication>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/report/Report.h"

using namespace ymo::report;

namespace {

constexpr const char* kTemplate = R"(<report><page name="Page1" paper="A4">
  <title height="12"><text x="0" y="0" w="190" h="8" size="14" bold="true">Mitgliederliste</text></title>
  <pageHeader height="7">
    <text x="0" y="0" w="20" h="5" bold="true">Nr.</text>
    <text x="20" y="0" w="90" h="5" bold="true">Name</text>
    <text x="110" y="0" w="40" h="5" bold="true">Eintritt</text>
    <text x="150" y="0" w="40" h="5" bold="true" align="right">Beitrag</text>
    <line x="0" y="6" w="190" h="0"/>
  </pageHeader>
  <pageFooter height="6"><text x="0" y="1" w="190" h="4" size="8" align="center">Seite [Page] von [TotalPages]</text></pageFooter>
  <data dataset="A">
    <row height="5">
      <text x="0" y="0" w="20" h="5">[A.NR]</text>
      <text x="20" y="0" w="90" h="5">[A.NAME]</text>
      <text x="110" y="0" w="40" h="5">[A.DATUM]</text>
      <text x="150" y="0" w="40" h="5" align="right">[A.BETRAG]</text>
    </row>
    <footer height="8"><text x="100" y="1" w="90" h="6" align="right" bold="true">[SUM(A.BETRAG)]</text></footer>
  </data>
</page></report>)";

constexpr int kRowsPerPage = 52;  // as many as one page holds

int runOne(int pages, int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    const auto start = std::chrono::steady_clock::now();
    Report r(Template::parse(kTemplate, "liste.xml"));
    const std::size_t rows = static_cast<std::size_t>(pages) * kRowsPerPage;
    UserDataSource a({"NR", "NAME", "DATUM", "BETRAG"}, rows,
                     [](std::size_t i, const std::string& f) -> ymo::db::Value {
                         if (f == "NR")
                             return static_cast<long long>(i + 1);
                         if (f == "NAME")
                             return "Schützenausweis Mitglied " + std::to_string(i);
                         if (f == "DATUM")
                             return ymo::db::Date{2000 + int(i % 20), 1 + int(i % 12), 1};
                         return ymo::db::Decimal(static_cast<std::int64_t>(i * 7 % 100000), 2);
                     });
    r.addDataSource("A", a);
    Document doc = r.prepare();
    const std::string out = "/tmp/report_benchmark_" + std::to_string(getpid()) + ".pdf";
    writePdf(doc, out);
    const double secs =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    std::printf("%zu %.3f %ld %ju\n", doc.pages.size(), secs, ru.ru_maxrss,
                static_cast<std::uintmax_t>(std::filesystem::file_size(out)));
    std::filesystem::remove(out);
    return 0;
}

struct Result {
    int pages = 0;
    double secs = 0;
    long kb = 0;
    unsigned long long bytes = 0;
};

Result child(const char* self, int pages) {
    const std::string cmd = std::string(self) + " " + std::to_string(pages);
    FILE* p = popen(cmd.c_str(), "r");
    Result r;
    if (!p || std::fscanf(p, "%d %lf %ld %llu", &r.pages, &r.secs, &r.kb, &r.bytes) != 4)
        std::fprintf(stderr, "Lauf mit %d Seiten fehlgeschlagen\n", pages);
    if (p)
        pclose(p);
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2)
        return runOne(std::atoi(argv[1]), argc, argv);
    const Result empty = child(argv[0], 0), r100 = child(argv[0], 100),
                 r1000 = child(argv[0], 1000);
    std::printf("%-10s %8s %10s %12s %12s\n", "Fall", "Seiten", "Zeit [s]", "Spitze [KB]",
                "PDF [Byte]");
    for (const auto& [name, r] : {std::pair{"leer", empty}, {"100", r100}, {"1000", r1000}})
        std::printf("%-10s %8d %10.3f %12ld %12llu\n", name, r.pages, r.secs, r.kb, r.bytes);
    const double timeRatio = (r1000.secs - empty.secs) / (r100.secs - empty.secs);
    const double memRatio = double(r1000.kb - empty.kb) / double(r100.kb - empty.kb);
    std::printf("Zeit 1000/100 über leer: %.2f, Speicher 1000/100 über leer: %.2f\n", timeRatio,
                memRatio);
    const bool ok = r1000.secs < 10 && timeRatio <= 12 && memRatio <= 12;
    std::printf("%s\n", ok ? "Ziele erreicht" : "Ziele verfehlt");
    return ok ? 0 : 1;
}
