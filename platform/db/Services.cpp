#include "platform/db/Services.h"

#include <ibase.h>

#include <string>

#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/Environment.h"

namespace ymo::db {

namespace {

void addString(std::string& spb, char tag, const std::string& v, bool longLength) {
    spb.push_back(tag);
    if (longLength) {
        if (v.size() > 65535)
            throw DbError("Pfad zu lang für den Sicherungsdienst");
        spb.push_back(static_cast<char>(v.size() & 0xFF));
        spb.push_back(static_cast<char>(v.size() >> 8));
    } else {
        if (v.size() > 255)
            throw DbError("Verbindungsparameter zu lang");
        spb.push_back(static_cast<char>(v.size()));
    }
    spb += v;
}

void addInt(std::string& spb, char tag, std::uint32_t v) {
    spb.push_back(tag);
    for (int i = 0; i < 4; ++i)
        spb.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

class Service {
  public:
    explicit Service(const ConnectionParams& params) {
        std::string name = "service_mgr";
        if (params.isEmbedded()) {
            embeddedEnvironment();
        } else {
            std::string port = params.port();
            name = params.server() + (port.empty() ? "" : "/" + port) + ":service_mgr";
        }
        std::string spb;
        spb.push_back(isc_spb_version);
        spb.push_back(isc_spb_current_version);
        addString(spb, isc_spb_user_name, params.userName(), false);
        if (!params.password().empty())
            addString(spb, isc_spb_password, params.password(), false);
        ISC_STATUS_ARRAY st;
        if (isc_service_attach(st, static_cast<unsigned short>(name.size()), name.c_str(), &h_,
                               static_cast<unsigned short>(spb.size()), spb.data()))
            checkStatus(st, "Der Sicherungsdienst der Datenbank ist nicht erreichbar");
    }
    ~Service() {
        ISC_STATUS_ARRAY st;
        if (h_)
            isc_service_detach(st, &h_);
    }

    // Starts the action and reads its output to the end; an error of the service
    // comes back in the status of the query.
    void run(const std::string& request, const std::string& context) {
        ISC_STATUS_ARRAY st;
        if (isc_service_start(st, &h_, nullptr, static_cast<unsigned short>(request.size()),
                              request.data()))
            checkStatus(st, context);
        char item = isc_info_svc_line;
        std::vector<char> buf(16384);
        std::string output;
        for (;;) {
            if (isc_service_query(st, &h_, nullptr, 0, nullptr, 1, &item,
                                  static_cast<unsigned short>(buf.size()), buf.data()))
                checkStatus(st, context + (output.empty() ? "" : "\n" + output));
            const char* p = buf.data();
            if (*p != isc_info_svc_line)
                break;
            ++p;
            auto len = static_cast<unsigned short>(isc_vax_integer(p, 2));
            p += 2;
            if (len == 0)
                break;
            output.append(p, len);
            output.push_back('\n');
        }
    }

  private:
    isc_svc_handle h_ = 0;
};

}  // namespace

void backupDatabase(const ConnectionParams& params, const std::filesystem::path& backupFile) {
    Service svc(params);
    std::string req(1, static_cast<char>(isc_action_svc_backup));
    addString(req, isc_spb_dbname, params.database(), true);
    addString(req, isc_spb_bkp_file, backupFile.string(), true);
    req.push_back(isc_spb_verbose);
    svc.run(req, "Die Datensicherung von \"" + params.database() + "\" ist fehlgeschlagen");
}

void restoreDatabase(const ConnectionParams& params, const std::filesystem::path& backupFile,
                     bool replace) {
    Service svc(params);
    std::string req(1, static_cast<char>(isc_action_svc_restore));
    addString(req, isc_spb_bkp_file, backupFile.string(), true);
    addString(req, isc_spb_dbname, params.database(), true);
    addInt(req, isc_spb_options, replace ? isc_spb_res_replace : isc_spb_res_create);
    addInt(req, isc_spb_res_page_size, static_cast<std::uint32_t>(params.pageSize()));
    req.push_back(isc_spb_verbose);
    svc.run(req, "Die Datensicherung \"" + backupFile.string() + "\" konnte nicht nach \"" +
                     params.database() + "\" zurückgespielt werden");
}

}  // namespace ymo::db
