#pragma once
// An invented federation for trials and tests: the federation office, two regions,
// three districts, six clubs, a few hundred members with memberships, passes and
// contacts, officials of every level, fee classes, bank data of clubs and districts,
// and one installation account per organisation. All names and numbers are invented.

#include <string>
#include <vector>

#include "standins/commserver/CommStore.h"

namespace ymo::commserver {

struct DemoAccount {
    Installation installation;
    std::string user;
    std::string password;  // random, shown once to whoever seeded
};

// Fills an empty central database in one transaction; throws when it already holds
// organisations.
std::vector<DemoAccount> SeedDemoFederation(CommStore& store);

// The bank accounts and mandates of a club's members as the club's bank-data import
// reads them (";"-separated: surname, first name, birth date, pass number, IBAN, BIC,
// account, bank code, mandate reference, sequence type, mandate date, holder), one
// line per account, UTF-8. Members' accounts never travel from the server: a demo
// club takes them over through that import.
std::vector<std::string> DemoBankdatenCsv(CommStore& store, int vereinId);

}  // namespace ymo::commserver
