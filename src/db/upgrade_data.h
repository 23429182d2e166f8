#pragma once
// The row conversions of the schema upgrade: the changes of stored data that
// a script alone cannot make (text formats, time zones, split columns,
// merged records, new default records). Each runs inside write transaction 1
// of the database and commits it, unless it says otherwise; an error rolls
// nothing back by itself (the next StartTransaction discards the work).
//
// Rows are read and written through the content cipher of the database, so
// a database with a content password is converted like any other.
#include <cstdint>
#include <string>
#include <string_view>

#include "db/tdb.h"

namespace qelm {

// --- pure helpers

// "<" becomes "&lt;" and ">" becomes "&gt;"; nothing else changes. Plain
// text became tagged text, where both would start a tag.
std::string EscapeTagChars(std::string_view text);

// Contact field values (records of 8 hex digits field id, 4 hex digits byte
// length, the value): escapes the value of the first record of the notes
// field (99) and writes its new length. False, leaving fieldsData alone,
// when that record is missing, unchanged by the escaping, would no longer
// fit its 4-digit length, or the records cannot be read.
bool EscapeNotesRecord(std::string& fieldsData);

// --- conversions on the database

// Users with UserActive > 0 get their own access bit in UserMask,
// ReadAccessMask and WriteAccessMask: bit 0 for the first (by idUser), bit 1
// for the next, up to bit 63; later users get 0 (no bit is left).
void GiveUserBits(TDB& db);

// Titles and texts of tasks and to-dos and the notes field of contacts and
// groups, escaped with EscapeTagChars where that changes them.
void EscapeItemTexts(TDB& db);

// Created, Sent and Received of every message from local time to UTC; a 0
// (or missing) time stays as it is.
void MessageTimesToUTC(TDB& db);

// The head of each long text that sits whole in its blob column moves into
// the VARCHAR column in front of it (contacts and groups 3000 bytes, note
// tabs 4000, password entries 2000, tasks and to-dos 3000, each at most the
// column's declared size); only rows whose VARCHAR column is still empty.
// Attachment file names that are not UTF-8 yet are rewritten as UTF-8.
// Trigger ATTACHMENTS_BU0 must be inactive (the caller brackets this).
void SplitBlobTexts(TDB& db);

// SMTP servers with the same owner, server, port, SSL flag and login are
// merged into the one with the lowest id: its accounts are moved to it and
// the others deleted, one script per duplicate.
void MergeSMTPServers(TDB& db);

// Contact fields of type 7 form groups of consecutive ids: walking them in
// id order, a field more than 4 above the current group head starts a new
// group, and every field gets its group head as idParent.
void GroupAddressFields(TDB& db);

// A first calendar (named calendarName) for every task, and when some task
// belongs to a contact (birthdays and anniversaries), a birthdays calendar
// for those. Both new ids come from the item identifier generator.
void AddFirstCalendars(TDB& db, const std::string& calendarName);

// A new calendar identifier: kind 17 in bits 24..31 and 24 random bits.
int32_t NewCalendarID();

}  // namespace qelm
