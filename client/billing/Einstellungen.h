#pragma once
// The settings behind the settings window: the mail account of the client's settings
// file (section "E-Mail", the password enciphered) and the document settings of the
// installation's settings row, whose number counters never go back below a number
// already issued.

#include <string>

#include "client/core/Tdm1.h"
#include "platform/db/Dataset.h"

namespace ymo::client::billing {

struct EMailEinstellungen {
    std::string host;
    std::string port = "587";
    std::string user;
    std::string passwort;  // plain, only in memory
    std::string absender;
    bool ssl = false;
};

// Reads section "E-Mail" with its defaults. A stored password that does not decipher
// is a plain value from an earlier installation and is used as it stands.
EMailEinstellungen LeseEMail(Tdm1& dm);
// Writes the six keys; the password enciphered.
void SchreibeEMail(Tdm1& dm, const EMailEinstellungen& e);

// The settings row's fields the window edits, as one dataset on row 1. Posting a
// document counter below the highest number already issued from it is refused
// (TAblehnung with a German text); after a post the shared settings row is read again.
class TEinstellungenDaten {
  public:
    explicit TEinstellungenDaten(Tdm1& dm);
    db::Dataset& qrEinstellungen() { return qr_; }
    void oeffnen();

  private:
    Tdm1& dm_;
    db::Dataset qr_;
};

}  // namespace ymo::client::billing
