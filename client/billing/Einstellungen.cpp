/*
 * Reads and writes the mail account in the client's settings file and guards the edits of settings
 * row 1 in the database. The mail functions are a pair that must agree on section, keys and
 * cipher. The dataset's rules hang on its post hooks: before a post the creditor identifier and
 * the number counters are checked, and an exception there refuses the post; after it the data
 * module's own settings dataset is refreshed, since that is a separate one.
 */
#include "client/billing/Einstellungen.h"

#include "client/billing/AbrechnungStammdaten.h"
#include "client/billing/SepaLastschrift.h"
#include "platform/db/Connection.h"
#include "platform/ini/IniFile.h"

namespace ymo::client::billing {

namespace {
constexpr const char* kSektion = "E-Mail";

struct Zaehler {
    const char* spalte;
    const char* name;        // as the window labels it
    // Pasted into the SQL text as it stands, so it may hold nothing but constants from the table
    // below.
    const char* belegtypen;  // the document kinds drawing from it (fixed SQL list)
};
// The invoice kinds 1, 4, 5 and 6 share the common invoice counter.
constexpr Zaehler kZaehler[] = {
    {"LIEFERSCHEINNR", "Lieferschein", "0"},
    {"GUTSCHRIFTNR", "Gutschrift", "2"},
    {"RECHNUNGSNR", "Rechnung", "1, 4, 5, 6"},
    {"DORVRECHNUNGSNR", "Rechnung Mitgl. (nur DORV)", "3"},
};
}  // namespace

EMailEinstellungen LeseEMail(Tdm1& dm) {
    IniFile ini(dm.IniFileName());
    EMailEinstellungen e;
    e.host = ini.readString(kSektion, "SMTP_Host", "");
    e.port = ini.readString(kSektion, "SMTP_Port", "587");
    e.user = ini.readString(kSektion, "SMTP_User", "");
    const std::string gespeichert = ini.readString(kSektion, "SMTP_Passwort", "");
    // Relies on DecryptString throwing for text it cannot decipher. The next SchreibeEMail stores
    // such a password enciphered.
    try {
        e.passwort = dm.DecryptString(gespeichert);
    } catch (const std::exception&) {
        e.passwort = gespeichert;
    }
    e.absender = ini.readString(kSektion, "SMTP_Absender", "");
    // Any number other than 1 counts as off, matching the "1" and "0" that SchreibeEMail writes.
    e.ssl = ini.readInteger(kSektion, "SMTP_SSL", 0) == 1;
    return e;
}

void SchreibeEMail(Tdm1& dm, const EMailEinstellungen& e) {
    // Enciphered first: a password the cipher cannot take leaves the file unchanged.
    const std::string passwort = dm.EncryptString(e.passwort);
    IniFile ini(dm.IniFileName());
    ini.setAutoSave(false);  // one write of the whole file
    ini.writeString(kSektion, "SMTP_Host", e.host);
    ini.writeString(kSektion, "SMTP_Port", e.port);
    ini.writeString(kSektion, "SMTP_User", e.user);
    ini.writeString(kSektion, "SMTP_Passwort", passwort);
    ini.writeString(kSektion, "SMTP_Absender", e.absender);
    ini.writeString(kSektion, "SMTP_SSL", e.ssl ? "1" : "0");
    // With auto-save off, the values set above reach the file only through this call.
    ini.save();
}

TEinstellungenDaten::TEinstellungenDaten(Tdm1& dm) : dm_(dm), qr_(dm.FDConnection1()) {
    qr_.setSql(
        "SELECT EINSTELLUNGID, LOGOTEXT, LIEFERSCHEINNR, GUTSCHRIFTNR, RECHNUNGSNR, "
        "RECHNUNGSNRMITGL, RECHNUNGSNRPASS, RECHNUNGSNRSPORT, DORVRECHNUNGSNR, "
        "OFFENERECHNUNGENVERWENDEN, WERBETEXT, CI FROM EINSTELLUNGEN WHERE EINSTELLUNGID = 1");
    qr_.setUpdateTable("EINSTELLUNGEN", {"EINSTELLUNGID"});
    // The hook captures this, so the object must stay where it was built; a copied or moved one
    // would carry hooks that point to the old object.
    qr_.setBeforePost([this](db::Dataset& ds) {
        // The creditor identifier goes into every direct debit: only a well-formed one
        // is stored.
        if (!ds.value("CI").isNull() && ds.value("CI") != ds.oldValue("CI")) {
            // Normalised before the check, so the form that is checked is also the form that is
            // stored. Input that normalises to nothing is stored as NULL.
            const std::string ci = GlaeubigerIdNormiert(ds.value("CI").asString());
            if (!ci.empty())
                if (const std::string fehler = GlaeubigerIdFehler(ci); !fehler.empty())
                    throw TAblehnung("Die Gläubiger-ID (CI) „" + ci + "“ ist ungültig. " + fehler);
            ds.setValue("CI", ci.empty() ? db::Value() : db::Value(ci));
        }
        for (const Zaehler& z : kZaehler) {
            // Only a changed counter is compared, so an untouched one never blocks a post of other
            // fields.
            const db::Value neu = ds.value(z.spalte);
            if (neu.isNull() || neu == ds.oldValue(z.spalte))
                continue;
            const db::Value hoechste = dm_.FDConnection1().scalar(
                std::string("SELECT MAX(BELEGNR) FROM BELEGE WHERE BELEGTYP IN (") + z.belegtypen +
                ")");
            // With 120 as the highest number issued, 119 is refused and 120 passes. MAX gives NULL
            // when no document of these kinds exists, and then every value is accepted.
            if (!hoechste.isNull() && neu.asInt64() < hoechste.asInt64())
                throw TAblehnung(std::string("Der Zähler „") + z.name +
                                 "“ darf nicht unter der höchsten bereits vergebenen Nummer " +
                                 std::to_string(hoechste.asInt64()) +
                                 " liegen, sonst würden Belegnummern doppelt vergeben.");
        }
    });
    qr_.setAfterPost([this](db::Dataset&) { dm_.qrEinstellungen().refresh(); });
}

void TEinstellungenDaten::oeffnen() {
    if (qr_.isOpen())
        qr_.refresh();
    else
        qr_.open();
}

}  // namespace ymo::client::billing
