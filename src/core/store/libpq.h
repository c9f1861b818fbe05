#pragma once
#include <libpq-fe.h>

// libpq, the server's client library, loaded the first time the store
// talks to a server: a program on SQLite never loads it, nor the TLS,
// Kerberos and LDAP libraries it pulls in. Only the store's server side
// (pg.cpp, changes.cpp) calls it, as pq().PQexec(…).
namespace store {

// clang-format off
#define FOLIVRA_LIBPQ_FUNCTIONS(F) \
  F(PQbackendPID) F(PQclear) F(PQconnectPoll) F(PQconnectStartParams) F(PQconnectdb) F(PQconninfoFree) \
  F(PQconninfoParse) F(PQconsumeInput) F(PQerrorMessage) F(PQexec) F(PQexecParams) F(PQfinish) \
  F(PQflush) F(PQfname) F(PQfreemem) F(PQftype) F(PQgetResult) F(PQgetisnull) F(PQgetlength) \
  F(PQgetvalue) F(PQisBusy) F(PQnfields) F(PQnotifies) F(PQntuples) F(PQresultErrorField) \
  F(PQresultStatus) F(PQsendQuery) F(PQsetClientEncoding) F(PQsetNoticeProcessor) F(PQsetnonblocking) \
  F(PQsocket) F(PQstatus) F(PQtransactionStatus) F(PQunescapeBytea)
// clang-format on

// The functions the store calls, each with libpq's own name and type.
struct Libpq {
#define FOLIVRA_LIBPQ_MEMBER(name) decltype(&::name) name = nullptr;
  FOLIVRA_LIBPQ_FUNCTIONS(FOLIVRA_LIBPQ_MEMBER)
#undef FOLIVRA_LIBPQ_MEMBER
};

// libpq.so.5's functions, resolved on the first call. Throws ModuleMissing
// (modules.h) when the library or one of them is missing.
const Libpq& pq();

}  // namespace store
