// Numbered requests of the client/server protocol and their REQUEST_ names.
//
// A remote session sends one of these codes at the head of every request; the
// session's trace and the server's log show the name in place of the number.
// Code 840 (a user changing their own password) is answered by the server but has
// no name. No other code is defined.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace cairn {

// Both ends of a connection must agree on these numbers, so a value in use cannot be changed or
// reused without breaking a peer built with the old one. The compiler accepts two constants with
// the same value; the order and uniqueness checks in the test run over RequestCodeTable, so a new
// code needs a table entry as well as a constant here. Zero is a real code and cannot stand for
// "no request".
constexpr uint16_t REQUEST_CONNECTPARAMS = 0;
// Most codes are multiples of ten and the numbers between them are mostly undefined: 1 and 10 are
// named, 2 and 5 are not. Being no higher than kMaxRequestCode therefore does not show that a code
// exists.
constexpr uint16_t REQUEST_PING = 1;
constexpr uint16_t REQUEST_RECONNECT = 10;
constexpr uint16_t REQUEST_LOGIN = 20;
constexpr uint16_t REQUEST_LOGOUT = 30;
constexpr uint16_t REQUEST_SESSIONPARAMS = 40;
constexpr uint16_t REQUEST_DELALLMEMTABLES = 41;
constexpr uint16_t REQUEST_GETTABLENAMES = 50;
constexpr uint16_t REQUEST_OPENDATADIR = 60;
constexpr uint16_t REQUEST_CLOSEDATADIR = 70;
constexpr uint16_t REQUEST_ADDPASSWORD = 80;
constexpr uint16_t REQUEST_DELPASSWORD = 90;
constexpr uint16_t REQUEST_DELALLPASSWORDS = 100;
constexpr uint16_t REQUEST_STARTTRANS = 110;
constexpr uint16_t REQUEST_COMMITTRANS = 120;
constexpr uint16_t REQUEST_ROLLBACKTRANS = 130;
// 131 to 133 sit between 130 and 140, so their table entries must also come before 140 to keep the
// ascending order.
constexpr uint16_t REQUEST_BACKUP = 131;
constexpr uint16_t REQUEST_BACKUPINFO = 132;
constexpr uint16_t REQUEST_RESTORE = 133;
constexpr uint16_t REQUEST_CREATECURSOR = 140;
constexpr uint16_t REQUEST_OPENCURSOR = 150;
constexpr uint16_t REQUEST_CLOSECURSOR = 160;
constexpr uint16_t REQUEST_FREECURSOR = 170;
constexpr uint16_t REQUEST_SETINDEXNAME = 180;
constexpr uint16_t REQUEST_SETTOBEGIN = 190;
constexpr uint16_t REQUEST_SETTOEND = 200;
constexpr uint16_t REQUEST_SETTORECNO = 210;
constexpr uint16_t REQUEST_SETTOCURSOR = 220;
constexpr uint16_t REQUEST_GETCURRECORD = 230;
constexpr uint16_t REQUEST_CLONECURRECORD = 240;
constexpr uint16_t REQUEST_GETNEXTRECORD = 250;
constexpr uint16_t REQUEST_GETPRIORRECORD = 260;
constexpr uint16_t REQUEST_APPENDRECORD = 270;
constexpr uint16_t REQUEST_MODIFYRECORD = 280;
constexpr uint16_t REQUEST_DELETERECORD = 290;
constexpr uint16_t REQUEST_CANCELRECORD = 300;
constexpr uint16_t REQUEST_FLUSHBUFFERS = 310;
constexpr uint16_t REQUEST_FLUSHOSBUFFERS = 320;
constexpr uint16_t REQUEST_REFRESH = 330;
constexpr uint16_t REQUEST_SETTOBOOKMARK = 340;
constexpr uint16_t REQUEST_FIND = 350;
constexpr uint16_t REQUEST_LOCATE = 360;
constexpr uint16_t REQUEST_SETRANGE = 370;
constexpr uint16_t REQUEST_RESETRANGE = 380;
constexpr uint16_t REQUEST_LOCKTABLE = 390;
constexpr uint16_t REQUEST_UNLOCKTABLE = 400;
// No lock request for a single record stands beside this one: the lock codes are 390 for tables
// and 420 for semaphores.
constexpr uint16_t REQUEST_UNLOCKRECORD = 410;
constexpr uint16_t REQUEST_LOCKSEMAPHORE = 420;
constexpr uint16_t REQUEST_UNLOCKSEMAPHORE = 430;
constexpr uint16_t REQUEST_GETDATAHEADER = 440;
constexpr uint16_t REQUEST_TABLEEXISTS = 450;
constexpr uint16_t REQUEST_TABLESIZE = 451;
constexpr uint16_t REQUEST_CREATETABLE = 470;
constexpr uint16_t REQUEST_ALTERTABLE = 480;
constexpr uint16_t REQUEST_REPAIRTABLE = 490;
constexpr uint16_t REQUEST_UPGRADETABLE = 500;
constexpr uint16_t REQUEST_EMPTYTABLE = 510;
constexpr uint16_t REQUEST_DELETETABLE = 520;
constexpr uint16_t REQUEST_RENAMETABLE = 530;
constexpr uint16_t REQUEST_OPTIMIZETABLE = 540;
constexpr uint16_t REQUEST_COPYTABLE = 550;
constexpr uint16_t REQUEST_IMPORTTABLE = 560;
constexpr uint16_t REQUEST_EXPORTTABLE = 570;
constexpr uint16_t REQUEST_LOADFROMSTREAM = 580;
constexpr uint16_t REQUEST_SAVETOSTREAM = 590;
constexpr uint16_t REQUEST_ADDPRIMARYINDEX = 600;
constexpr uint16_t REQUEST_ADDSECONDARYINDEX = 610;
constexpr uint16_t REQUEST_DELETEINDEX = 620;
constexpr uint16_t REQUEST_DELETEALLINDEXES = 630;
constexpr uint16_t REQUEST_OPENBLOB = 640;
constexpr uint16_t REQUEST_FREEBLOB = 650;
constexpr uint16_t REQUEST_FREEALLBLOBS = 660;
constexpr uint16_t REQUEST_GETBLOB = 670;
constexpr uint16_t REQUEST_PUTBLOB = 680;
constexpr uint16_t REQUEST_TRUNCATEBLOB = 690;
constexpr uint16_t REQUEST_GETBLOBSIZE = 700;
constexpr uint16_t REQUEST_TEXTINDEXPARAMS = 710;
constexpr uint16_t REQUEST_ADDEXPRFILTER = 720;
constexpr uint16_t REQUEST_ADDCALLBACKFILTER = 730;
constexpr uint16_t REQUEST_DROPFILTER = 740;
constexpr uint16_t REQUEST_ACTIVATEFILTER = 750;
constexpr uint16_t REQUEST_DEACTIVATEFILTER = 760;
constexpr uint16_t REQUEST_GETFILTEROPTIMIZELEVEL = 770;
constexpr uint16_t REQUEST_CALLBACKRESPONSE = 780;
constexpr uint16_t REQUEST_CREATESTMT = 790;
constexpr uint16_t REQUEST_PREPARESTMT = 800;
constexpr uint16_t REQUEST_EXECUTESTMT = 810;
constexpr uint16_t REQUEST_FREESTMT = 820;
constexpr uint16_t REQUEST_SAVERESULT = 830;
// 840 is skipped here but is not free: kRequestChangeOwnPassword below holds it, and a new
// constant with that value would give one number two meanings in the protocol.
constexpr uint16_t REQUEST_GETUSERNAMES = 850;
constexpr uint16_t REQUEST_ADDUSER = 860;
constexpr uint16_t REQUEST_MODIFYUSER = 870;
constexpr uint16_t REQUEST_DELETEUSER = 880;
constexpr uint16_t REQUEST_GETUSER = 890;
// From here to 991 the codes come in pairs, DB on a multiple of ten and PROC one above it: 960 is
// REQUEST_ADDDBUSER and 961 is REQUEST_ADDPROCUSER. A slip of one still gives a defined code, for
// the other kind of object, so a check for undefined codes would not catch it.
constexpr uint16_t REQUEST_GETDBNAMES = 900;
constexpr uint16_t REQUEST_GETPROCNAMES = 901;
constexpr uint16_t REQUEST_ADDDB = 910;
constexpr uint16_t REQUEST_ADDPROC = 911;
constexpr uint16_t REQUEST_MODIFYDB = 920;
constexpr uint16_t REQUEST_MODIFYPROC = 921;
constexpr uint16_t REQUEST_DELETEDB = 930;
constexpr uint16_t REQUEST_DELETEPROC = 931;
constexpr uint16_t REQUEST_GETDB = 940;
constexpr uint16_t REQUEST_GETPROC = 941;
constexpr uint16_t REQUEST_GETDBUSERNAMES = 950;
constexpr uint16_t REQUEST_GETPROCUSERNAMES = 951;
constexpr uint16_t REQUEST_ADDDBUSER = 960;
constexpr uint16_t REQUEST_ADDPROCUSER = 961;
constexpr uint16_t REQUEST_MODIFYDBUSER = 970;
constexpr uint16_t REQUEST_MODIFYPROCUSER = 971;
constexpr uint16_t REQUEST_DELETEDBUSER = 980;
constexpr uint16_t REQUEST_DELETEPROCUSER = 981;
constexpr uint16_t REQUEST_GETDBUSER = 990;
constexpr uint16_t REQUEST_GETPROCUSER = 991;
constexpr uint16_t REQUEST_GETEVENTNAMES = 1000;
constexpr uint16_t REQUEST_ADDEVENT = 1010;
constexpr uint16_t REQUEST_MODIFYEVENT = 1020;
constexpr uint16_t REQUEST_DELETEEVENT = 1030;
constexpr uint16_t REQUEST_GETEVENT = 1040;
constexpr uint16_t REQUEST_MODIFYCONFIG = 1050;
constexpr uint16_t REQUEST_GETCONFIG = 1060;
constexpr uint16_t REQUEST_GETLOGCOUNT = 1070;
constexpr uint16_t REQUEST_GETLOGRECORD = 1080;
constexpr uint16_t REQUEST_GETSERVERNAME = 1090;
constexpr uint16_t REQUEST_GETSERVERDESC = 1100;
constexpr uint16_t REQUEST_STARTSERVER = 1110;
constexpr uint16_t REQUEST_STOPSERVER = 1120;
constexpr uint16_t REQUEST_GETUPTIME = 1130;
constexpr uint16_t REQUEST_GETMEMORYUSAGE = 1140;
// Adding 10 to a MAIN code in this group gives its ADMIN counterpart: 1150 and 1160 for the port,
// 1170 and 1180 for the address, 1171 and 1181 for the thread cache size.
constexpr uint16_t REQUEST_GETMAINPORT = 1150;
constexpr uint16_t REQUEST_GETADMINPORT = 1160;
constexpr uint16_t REQUEST_GETMAINADDRESS = 1170;
constexpr uint16_t REQUEST_GETMAINTHREADCACHESIZE = 1171;
constexpr uint16_t REQUEST_GETADMINADDRESS = 1180;
constexpr uint16_t REQUEST_GETADMINTHREADCACHESIZE = 1181;
constexpr uint16_t REQUEST_GETSESSIONS = 1190;
constexpr uint16_t REQUEST_GETCONNECTEDSESSIONS = 1200;
constexpr uint16_t REQUEST_GETSESSIONINFO = 1210;
constexpr uint16_t REQUEST_DISCONNECTSESSION = 1220;
constexpr uint16_t REQUEST_REMOVESESSION = 1230;
constexpr uint16_t REQUEST_GETDATETIME = 1240;
constexpr uint16_t REQUEST_GETUTCDATETIME = 1250;
constexpr uint16_t REQUEST_PROCEDURE = 1251;
constexpr uint16_t REQUEST_READNEXTRECORDBLOCK = 1270;
constexpr uint16_t REQUEST_READPRIORRECORDBLOCK = 1280;
constexpr uint16_t REQUEST_READFIRSTRECORDBLOCK = 1290;
constexpr uint16_t REQUEST_READLASTRECORDBLOCK = 1300;
constexpr uint16_t REQUEST_READABSOLUTERECORDBLOCK = 1310;
constexpr uint16_t REQUEST_READBOOKMARKRECORDBLOCK = 1320;
constexpr uint16_t REQUEST_REFRESHRECORDBLOCK = 1330;
constexpr uint16_t REQUEST_ADDRECORDBLOCK = 1340;
constexpr uint16_t REQUEST_UPDATERECORDBLOCK = 1350;
// kMaxRequestCode repeats this value as its own literal. A code added above 1360 needs that
// constant raised too, or the test that compares the table entries with it fails.
constexpr uint16_t REQUEST_DELETERECORDBLOCK = 1360;

// The code a user sends to change their own password; it has no name.
constexpr uint16_t kRequestChangeOwnPassword = 840;
// The highest request code the protocol uses.
constexpr uint16_t kMaxRequestCode = 1360;

// One entry of the code table. A code is not its position there: 0 and 1 are at positions 0 and 1,
// but 10 is at position 2.
struct RequestCodeName {
  // Holds 0 to 65535. A wider number must be range-checked before it is narrowed: 65556 becomes 20
  // and would show as REQUEST_LOGIN.
  uint16_t Code;
  // A view that does not own its characters, so they must outlive the entry, as string literals
  // do. Read it by its length and not as a C string, since a string_view promises no terminator.
  // The test accepts only capital letters and underscores, so a name with a digit in it fails.
  std::string_view Name;
};

// Every named request code, in ascending code order.
std::span<const RequestCodeName> RequestCodeTable();

// The REQUEST_ name of a code, or an empty text for 840 and every undefined code.
std::string_view RequestName(uint16_t code);

}  // namespace cairn
