// The statements that post an edited record to the server (DELETE, INSERT,
// UPDATE) and the key values that find a posted row again. Pure builders:
// they read record buffers (layout in access/fields.h) and never talk to the
// server.
//
// Column names: in conditions and assignments the field name, in backquotes
// from server version 32307 on (bare before); in the INSERT column list
// always bare. Names are written as they are, never escaped.
//
// Value literals, read from the record's internal format:
//   lftString        'escaped text'; a SET column (native type kTypeSet) in
//                    an INSERT or SET clause: the decimal sum of 2^(position
//                    of each member in the field's member list, modulo 32),
//                    members matched ignoring ASCII case, unknown ones adding
//                    nothing (unsigned 32-bit)
//   lftDate, lftTime, lftDateTime
//                    'yyyy-mm-dd', 'hh:nn:ss', 'yyyy-mm-dd hh:nn:ss'
//   lftBoolean       'y'/'n' or 't'/'f' by the member list (BooleanLetter)
//   lftInt16, lftUInt16, lftInt32, lftUInt32, lftInt64
//                    decimal, the 16- and 32-bit slots read as signed
//   lftFloat         FloatToSqlText
//   lftBlob          the attached value ('escaped bytes'; '' without one),
//                    only in INSERT and SET clauses
// Every other type has no literal: such a field is left out wherever it
// would appear. Texts are escaped with EscapeString. A date outside years 1
// to 9999 raises EConvertError.
//
// Conditions compare the key columns with the OLD record: the columns of the
// first primary index, else of the first unique index, else every field that
// is neither a BLOB nor calculated, in key (field) order, joined with
// " AND ". A null value is compared as name='' when the column is NOT NULL
// and as name IS NULL otherwise. A SET column is compared as its quoted text.
//
// Each builder binds every field it reads to the record it reads it from
// (and leaves it bound there); it changes no record. A BLOB value longer
// than the field's native size (an unsigned 32-bit count) raises through
// source.Connection->RaiseError("Image size exceeds maximum blob field
// size") and builds nothing; Connection must then be set.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "access/blob_store.h"
#include "access/fields.h"
#include "access/indexes.h"
#include "access/native_connect.h"

namespace corvanta {

// The engine code of an update that would have no condition.

struct TModifySource {
  TmySQLFields& Fields;        // described
  TmySQLIndexes& Indexes;
  const TBlobStore& Blobs;     // the values BLOB fields refer to
  TNativeConnect* Connection;  // raises the oversized-BLOB error
  std::string Table;           // written into the statement unchanged
  std::uint64_t ServerVersion; // identifiers are backquoted from 32307 on
};

// "DELETE FROM <table> WHERE <conditions>"; "" when no condition can be
// formed.
std::string DeleteStatement(const TModifySource& source, std::uint8_t* oldRecord);

// "INSERT INTO <table> (<names>) VALUES (<literals>)" over the fields of
// newRecord that are not null, in field order, each list joined with ", ";
// "" when no field contributes.
std::string InsertStatement(const TModifySource& source, std::uint8_t* newRecord);

// "UPDATE <table> SET <assignments> WHERE <conditions>": one assignment
// (name=literal, or name=NULL for a null value) per field marked changed in
// newRecord, in field order, joined with ", "; conditions from oldRecord.
// "" when no field contributes an assignment. With assignments but no
// condition, raises EmySQLException(kEngineUpdateAborted) rather than touch every
// row.
std::string UpdateStatement(const TModifySource& source, std::uint8_t* oldRecord, std::uint8_t* newRecord);

// The (0-based column index, value text) pairs that find a posted row again.
struct TRepositionKeys {
  std::vector<int> Columns;
  std::vector<std::string> Texts;
};

// The keys of newRecord after an insert or edit. Outside queryMode, with an
// index that is primary or unique (the first in list order): one pair per
// key column in key order, its FieldValueText ("" when null); an empty text
// of an auto-increment field is replaced by insertId when insertId > 0.
// Otherwise one pair per field in field order, leaving out BLOB, calculated,
// null and TIMESTAMP fields; an auto-increment field gives insertId when
// insertId > 0, else its value text. Texts are those key searches compare.
TRepositionKeys RepositionKeys(const TModifySource& source, std::uint8_t* newRecord, bool queryMode,
                               std::uint64_t insertId);

}  // namespace corvanta
