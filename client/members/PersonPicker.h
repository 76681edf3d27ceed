#pragma once
// What a form that opens the member list as its person picker receives. The list
// hands the chosen row back by what the caller is: forms that want the person
// implement TPersonIDEmpfaenger (import pool, official dialog, documents), forms
// that want the membership implement TMitgliedschaftIDEmpfaenger (fee corrections).

#include <cstdint>

namespace ymo::client::members {

class TPersonIDEmpfaenger {
  public:
    virtual ~TPersonIDEmpfaenger() = default;
    virtual void setPersonID(std::int64_t personID) = 0;
};

class TMitgliedschaftIDEmpfaenger {
  public:
    virtual ~TMitgliedschaftIDEmpfaenger() = default;
    virtual void setMitgliedschaftID(std::int64_t mitgliedschaftID) = 0;
};

}  // namespace ymo::client::members
