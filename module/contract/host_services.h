// The host-services contract: every service of the host library VELDRA that
// the module calls, with its ordinal, its role and its signature, in one
// table. The module binds each of them lazily by ordinal (host_binding.h);
// the stand-in host (host/) implements them. Nothing else crosses between
// the two.
//
// All texts that cross this contract are in the host's Mazovia code page
// unless a service says otherwise.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// Services that remove their own arguments use the host's standard calling
// convention; services with a variable argument list, and the few that leave
// the removal to the caller, use the C convention. On 32-bit Windows the two
// differ; everywhere else they are the same.
#if defined(_WIN32) && defined(__i386__)
#define VELDRA_STDCALL __attribute__((__stdcall__))
#define VELDRA_CDECL __attribute__((__cdecl__))
#else
#define VELDRA_STDCALL
#define VELDRA_CDECL
#endif

namespace veldra::host {

// ---------------------------------------------------------------------------
// Records exchanged with the host
// ---------------------------------------------------------------------------

// A host table as the descriptor service hands it out. The module reads only
// the record length (at byte 6) and the current-record buffer; the other
// words belong to the host.
struct TableDescriptor {
  uint16_t number;       // host table number
  uint16_t mode;         // last mode set through SetTableMode
  uint16_t reserved;     // host's own
  int16_t recordLength;  // bytes of one record
  char* record;          // current-record buffer, recordLength bytes
};
static_assert(offsetof(TableDescriptor, recordLength) == 6);

// Scan context: an opaque block of 188 bytes that the caller owns and the
// host fills when a scan is opened.
struct ScanContext {
  unsigned char bytes[188];
};
static_assert(sizeof(ScanContext) == 188);

// Directory search record: 288 bytes owned by the caller; the found file's
// name is the zero-terminated text starting at byte 28.
struct FindRecord {
  unsigned char bytes[288];
  static constexpr std::size_t kNameOffset = 28;
  static constexpr std::size_t kNameRoom = 260;
  const char* name() const { return reinterpret_cast<const char*>(bytes + kNameOffset); }
};
static_assert(sizeof(FindRecord) == 288);

// An open file of the host's file services.
struct HostFile;

// The menu command descriptor that the module hands to the registration
// service. All words are 32-bit little-endian; in the 32-bit build the record
// is exactly 24 bytes. A 64-bit build widens the two pointer fields to
// 8 bytes (and pads before them), giving 40 bytes; the host reads it through
// this declaration either way.
struct CommandDescriptor {
  uint32_t format;  // kCommandFormat, word of the host's format
  const char* title;
  uint32_t commandId;  // kExportCommandId
  int(VELDRA_STDCALL* routine)();
  uint32_t reserved;           // 0, word of the host's format
  uint32_t registrationState;  // kCommandNotRegistered at load, kCommandRegistered once registered
};
inline constexpr uint32_t kCommandFormat = 0x42D30000u;
inline constexpr uint32_t kExportCommandId = 32522;
inline constexpr uint32_t kCommandNotRegistered = 1;
inline constexpr uint32_t kCommandRegistered = 0;
#if defined(__i386__)
static_assert(sizeof(CommandDescriptor) == 24);
static_assert(offsetof(CommandDescriptor, registrationState) == 20);
#endif

// Profile services (41399, 52224). Mode 1 reads a key: the variable
// arguments are the destination and its size in bytes (uint32_t); for "%s"
// the text is cut to the room less its terminator, for "%d" a room of 2
// stores an int16_t and a room of 4 an int32_t, for "%ld" the room is 4.
// Mode 2 writes a key: the variable argument is the value (const char* for
// "%s", int for "%d", long for "%ld"). Result: 0 when the key was read or
// written, non-zero otherwise; a read that fails tells why:
// kProfileNoKey when the file holds no such key (or there is no file),
// kProfileFileUnreadable when the file is there and could not be read (a
// write then fails with the same status: a file that cannot be read is
// never replaced),
// kProfileValueUnusable when the key is there and its value does not fit the
// format or room.
// A failed read of a file that is there, and a failed write, carry the
// system's cause in the high byte of the status word (ProfileCause); the
// low byte is the status above (ProfileStatus).
inline constexpr int kCauseUnknown = 0;
inline constexpr int kCauseDiskFull = 1;
inline constexpr int kCauseReadOnly = 2;      // a read-only file or disk
inline constexpr int kCauseNoPermission = 3;  // the user may not read or write it
inline constexpr int kCauseNotThere = 4;      // its folder is not there
inline constexpr int kCauseInUse = 5;         // another program holds it
inline constexpr int kCauseDiskError = 6;     // the disk could not be read or written
inline constexpr int kProfileRead = 1;
inline constexpr int kProfileWrite = 2;
inline constexpr int kProfileNoKey = 1;
inline constexpr int kProfileFileUnreadable = 2;
inline constexpr int kProfileValueUnusable = 3;

// Status results of the services count in their low 16 bits.
inline int StatusWord(int result) { return result & 0xFFFF; }
// A profile service's status without its cause, and the cause.
inline int ProfileStatus(int result) { return StatusWord(result) & 0xFF; }
inline int ProfileCause(int result) { return StatusWord(result) >> 8; }
// A status result that reports success (0).
inline bool StatusOk(int result) { return StatusWord(result) == 0; }

// What read-next (52279) answers when the records of the file end short of
// what it held when the scan opened (a read error): neither a record (1) nor
// the end (0), so that the caller does not take the records read for all.
inline constexpr int kReadNextFailed = -1;

// What the product-card lookup (52412) answers when the card file of the
// current warehouse is there and could not be examined or read: neither a
// card (1) nor no card (0), so that the caller does not take a product for
// one without a card.
inline constexpr int16_t kCardFileUnreadable = -1;

// Styles of MessageBox (52028).
inline constexpr int kStyleError = 1;         // an error box with its title
inline constexpr int kStyleNotice = 512;      // a notice window that stays open until CloseNotice
inline constexpr int kStyleRefusal = 0xC001;  // the refusal to load

// Buffers of the date services: a host date text (Today 30204, AddDays
// 31012, DateFromText 32108) is at most 11 characters and a terminator; the
// current time (CurrentTime 30308) takes 16 bytes.
inline constexpr int kDateRoom = 12;
inline constexpr int kTimeRoom = 16;

// Split modes of SplitDateTime (30520).
inline constexpr int kSplitDate = 0;
inline constexpr int kSplitTime = 1;

// Code pages of ConvertCodePage (52158).
inline constexpr int kCodePageMazovia = 1;
inline constexpr int kCodePageWindows = 3;

// The host interface that the module is built for (InterfaceNumber 51594).
inline constexpr int kInterfaceNumber = 112;

// The code that the module hands to FatalError (34704) when a day table
// cannot grow.
inline constexpr int kFatalOutOfTableMemory = 1315;

// Rounding mode of RoundAmount (52179): to whole hundredths of the currency
// unit. Conversion mode of ConvertPrice (52289): a gross unit price to net.
inline constexpr int kRoundToHundredths = 1;
inline constexpr int kPriceGrossToNet = 1;

// SetLookupMode (52434) around a product-card lookup: off before, on after.
inline constexpr int kLookupModeOff = 0;
inline constexpr int kLookupModeOn = 1;

// Flags of CurrentTime (30308) for the time of the export file's name.
inline constexpr int kCurrentTimeFlags = 0;

// Arguments of OpenFile (52534) after the mode, the same for every file the
// module opens; what they select is the host's.
inline constexpr int kOpenFileShare = 64;
inline constexpr int kOpenFileFlags = 0;
inline constexpr int kOpenFileNoHandle = -1;

// Flags of FindFirst (40512).
inline constexpr int kFindFlags = 0;
// What FindFirst and FindNext (40604) answer when the folder could not be
// listed: neither a file (0) nor no more files (1), so that files that
// wait in it are not taken for none.
inline constexpr int kFindListingFailed = 2;

// Flags of GroupName (52451) for the group name of a product.
inline constexpr int kGroupNameFlags = 127;

// The two words of FtpSetup (52381), the host's format.
inline constexpr int kFtpSetupFirst = 1;
inline constexpr int kFtpSetupSecond = 0;
// FtpTransfer (51463): direction, binary transfer, overwrite of a local file.
inline constexpr int kFtpUpload = 0;
inline constexpr int kFtpDownload = 1;
inline constexpr int kFtpBinary = 1;
inline constexpr int kFtpKeepLocalFile = 0;
inline constexpr int kFtpOverwriteLocalFile = 1;
// Flags of FtpChangeFolder (51527).
inline constexpr int kFtpChangeFolderFlags = 1;

// The host mode bit (ModeWord 32300, SetModeBits 32408) that the export
// command holds set while it runs, and the values of SetModeBits.
inline constexpr uint32_t kModeBitCommandRuns = 0x8000;
inline constexpr int kModeBitsClear = 0;
inline constexpr int kModeBitsSet = 1;

// The word that BeginAutoRun (52172) and EndAutoRun (38454) take.
inline constexpr int kAutoRunFlag = 1;

// AskNotice (52023): the kind of the install notice and its flags.
inline constexpr int kInstallNoticeKind = 1194;
inline constexpr int kInstallNoticeFlags = 0;

// ---------------------------------------------------------------------------
// The 60 services, by ordinal
// ---------------------------------------------------------------------------
//
// X(ordinal, Name, convention, return type, parameters, role)
// convention: VELDRA_STDCALL (the service removes its arguments) or
// VELDRA_CDECL (the caller removes them).

#define VELDRA_HOST_SERVICES(X)                                                                                        \
  /* Messages */                                                                                                       \
  X(52028, MessageBox, VELDRA_STDCALL, int, (const char* title, const char* text, int style),                          \
    "message box; style 1 error, 512 notice window that stays open, 0xC001 refusal")                                   \
  X(52064, CloseNotice, VELDRA_STDCALL, int, (), "close the notice window")                                            \
  X(52030, ShowMessage, VELDRA_STDCALL, int, (const char* text), "one-text message")                                   \
  X(35804, FormattedMessageBoxV, VELDRA_STDCALL, int,                                                                  \
    (int owner, const char* title, const char* format, int style, va_list args),                                       \
    "formatted message box taking an argument list")                                                                   \
  X(52029, FormattedMessageBox, VELDRA_CDECL, int, (const char* title, int style, const char* format, ...),            \
    "formatted message box with variable arguments")                                                                   \
  X(52023, AskNotice, VELDRA_CDECL, int, (int kind, int* choice, int flags, const char* text),                         \
    "notice with a do-not-ask-again choice; may change the low 16 bits of *choice")                                    \
  /* Text */                                                                                                           \
  X(52158, ConvertCodePage, VELDRA_STDCALL, int, (char* dest, const char* source, int from, int to),                   \
    "code-page conversion, Mazovia 1 to Windows 3; dest may be source")                                                \
  X(52161, CopyBounded, VELDRA_STDCALL, char*, (char* dest, const char* source, int count),                            \
    "bounded copy: at most count characters, then a terminator")                                                       \
  X(52156, NormalizeUnit, VELDRA_STDCALL, char*, (char* text), "normalise a unit text in place")                       \
  X(40404, CleanLine, VELDRA_STDCALL, char*, (char* text), "clean up a line in place")                                 \
  X(52451, GroupName, VELDRA_STDCALL, char*, (char* buffer, int room, const int32_t* group, int flags),                \
    "group name by number, cut to room characters")                                                                    \
  /* Memory */                                                                                                         \
  X(21285, Allocate, VELDRA_CDECL, void*, (uint32_t size), "allocate a block; null when exhausted")                    \
  X(21286, Resize, VELDRA_CDECL, void*, (void* block, uint32_t size), "resize a block (null: allocate)")               \
  X(21287, Release, VELDRA_CDECL, int, (void* block), "release a block")                                               \
  X(34704, FatalError, VELDRA_STDCALL, int, (int code), "fatal error: ends the run, does not return")                  \
  /* Profile */                                                                                                        \
  X(41399, Profile, VELDRA_CDECL, int,                                                                                 \
    (int mode, const char* file, const char* section, const char* key, const char* format, ...),                       \
    "read (1) or write (2) a key of a named profile file")                                                             \
  X(52224, HostSettings, VELDRA_CDECL, int, (int mode, const char* section, const char* key, const char* format, ...), \
    "read (1) or write (2) a key of the host's own settings store")                                                    \
  /* Dates */                                                                                                          \
  X(52006, BuildDateNumber, VELDRA_STDCALL, uint32_t, (const char* text),                                              \
    "build-date number of a \"Mmm dd yyyy\" text, or of the host itself for null")                                     \
  X(30204, Today, VELDRA_STDCALL, char*, (char* date), "today's host date into a 12-byte buffer")                      \
  X(30308, CurrentTime, VELDRA_STDCALL, char*, (char* time, int flags), "current time into a 16-byte buffer")          \
  X(30520, SplitDateTime, VELDRA_STDCALL, int, (const char* text, int mode, int16_t* a, int16_t* b, int16_t* c),       \
    "split a date (0: year, month, day) or time (1: hour, minute, second)")                                            \
  X(30908, CompareDates, VELDRA_STDCALL, int, (const char* a, const char* b), "compare two dates: <0, 0, >0")          \
  X(31012, AddDays, VELDRA_STDCALL, char*, (char* date, int days), "add days to a date in place")                      \
  X(32108, DateFromText, VELDRA_STDCALL, int, (char* date, const char* text), "date from a DD-MM-YYYY text")           \
  /* Files */                                                                                                          \
  X(52534, OpenFile, VELDRA_STDCALL, HostFile*,                                                                        \
    (const char* name, const char* mode, int share, int flags, int handle),                                            \
    "open a file; null when it cannot be opened")                                                                      \
  X(52541, WriteFormatted, VELDRA_CDECL, int, (HostFile * file, const char* format, ...), "formatted write")           \
  X(52536, ReadLine, VELDRA_STDCALL, int, (HostFile * file, char* buffer, int limit),                                  \
    "read one line; 0 at the end of the file or at a read error")                                                      \
  X(52305, CloseFile, VELDRA_STDCALL, int, (HostFile * file), "close a file")                                          \
  X(40512, FindFirst, VELDRA_STDCALL, int, (const char* mask, FindRecord* record, int flags),                          \
    "find the first file of a mask; 0 when found")                                                                     \
  X(40604, FindNext, VELDRA_STDCALL, int, (FindRecord * record), "find the next file; 0 when found")                   \
  X(40704, FindEnd, VELDRA_STDCALL, int, (FindRecord * record), "end a file search")                                   \
  X(52016, DataPath, VELDRA_STDCALL, const char*, (), "data path: the books folder")                                   \
  /* Tables */                                                                                                         \
  X(52256, GetTableDescriptor, VELDRA_STDCALL, TableDescriptor*, (int table), "descriptor by table number")            \
  X(52465, SetTableMode, VELDRA_STDCALL, int, (TableDescriptor * table, int mode), "set a table's mode")               \
  X(52311, DataFilePath, VELDRA_STDCALL, char*,                                                                        \
    (char* path, int fileNumber, const char* nameTemplate, const char* extension, int letter),                         \
    "data-file path into a 260-byte buffer")                                                                           \
  X(52312, ProductDataFilePath, VELDRA_STDCALL, char*,                                                                 \
    (int product, int warehouse, char* path, const char* nameTemplate, const char* extension, int letter, int kind),   \
    "product data-file path into a 260-byte buffer")                                                                   \
  X(52278, OpenScan, VELDRA_STDCALL, int,                                                                              \
    (ScanContext * scan, TableDescriptor * table, int scanCode, const char* path, int a, int b),                       \
    "open a scan; 0 when there is nothing to read")                                                                    \
  X(52279, ReadNext, VELDRA_STDCALL, int, (ScanContext * scan), "read the next record; 1 = a record")                  \
  X(52281, CloseScan, VELDRA_STDCALL, int, (ScanContext * scan), "close a scan (also one that did not open)")          \
  X(52179, RoundAmount, VELDRA_STDCALL, double, (double amount, int mode), "round an amount")                          \
  X(52289, ConvertPrice, VELDRA_STDCALL, double, (int mode, uint32_t rateCode, double price),                          \
    "convert a price by rate code")                                                                                    \
  X(52265, CurrentWarehouse, VELDRA_STDCALL, int16_t*, (), "address of the current warehouse number")                  \
  X(52266, CurrentProduct, VELDRA_STDCALL, int32_t*, (), "address of the current product number")                      \
  X(52434, SetLookupMode, VELDRA_STDCALL, int, (int on), "lookup mode switch around a card lookup")                    \
  X(52412, FindProductCard, VELDRA_STDCALL, int16_t, (int selector, int option),                                       \
    "product-card lookup into the k9 buffer; 1 found, 0 not, kCardFileUnreadable")                                     \
  /* FTP */                                                                                                            \
  X(52381, FtpSetup, VELDRA_STDCALL, int, (int a, int b), "FTP set-up")                                                \
  X(51462, FtpConnect, VELDRA_STDCALL, int,                                                                            \
    (const char* server, const char* user, const char* password, const char* uploadFolder, uint32_t passive,           \
     int interactive, int32_t waitLimit),                                                                              \
    "FTP connect and log in; 0 when connected")                                                                        \
  X(51463, FtpTransfer, VELDRA_STDCALL, int,                                                                           \
    (const char* local, const char* remote, int direction, int binary, int overwrite),                                 \
    "FTP transfer, up (0) or down (1); 0 when done")                                                                   \
  X(51580, FtpRename, VELDRA_STDCALL, int, (const char* from, const char* to),                                         \
    "FTP rename on the server; non-zero when done")                                                                    \
  X(51527, FtpChangeFolder, VELDRA_STDCALL, int, (const char* folder, int flags), "FTP change folder; 0 when done")    \
  X(51464, FtpDisconnect, VELDRA_STDCALL, int, (), "FTP disconnect")                                                   \
  /* Frame */                                                                                                          \
  X(52081, RegisterCommand, VELDRA_STDCALL, int, (CommandDescriptor * command), "register a command")                  \
  X(52082, UnregisterCommand, VELDRA_STDCALL, int, (int commandId), "unregister a command")                            \
  X(51594, InterfaceNumber, VELDRA_STDCALL, int, (), "interface number (112)")                                         \
  X(37955, ArgumentCount, VELDRA_STDCALL, int*, (), "address of the host's argument count")                            \
  X(37956, ArgumentVector, VELDRA_STDCALL, char***, (), "address of the host's argument vector")                       \
  X(32300, ModeWord, VELDRA_STDCALL, uint32_t, (), "host mode word")                                                   \
  X(32408, SetModeBits, VELDRA_STDCALL, int, (uint32_t mask, int value), "set (1) or clear (0) host mode bits")        \
  X(52172, BeginAutoRun, VELDRA_STDCALL, int, (int flag), "opens the bracket around an automatic run")                 \
  X(38454, EndAutoRun, VELDRA_STDCALL, int, (int flag), "closes the bracket around an automatic run")

// Function-pointer types of the services: HostServiceType::MessageBox, ...
namespace service_type {
// A return type and a parameter list cannot stand in parentheses.
// NOLINTNEXTLINE(bugprone-macro-parentheses)
#define VELDRA_DECLARE_TYPE(ordinal, name, conv, ret, params, role) using name = ret(conv*) params;
VELDRA_HOST_SERVICES(VELDRA_DECLARE_TYPE)
#undef VELDRA_DECLARE_TYPE
}  // namespace service_type

// Ordinals by name: ordinal::MessageBox == 52028, ...
namespace ordinal {
#define VELDRA_DECLARE_ORDINAL(ord, name, conv, ret, params, role) inline constexpr unsigned name = ord;
VELDRA_HOST_SERVICES(VELDRA_DECLARE_ORDINAL)
#undef VELDRA_DECLARE_ORDINAL
}  // namespace ordinal

inline constexpr int kServiceCount = 0
// NOLINTNEXTLINE(bugprone-macro-parentheses): one "+1" per service, summed
#define VELDRA_COUNT(ord, name, conv, ret, params, role) +1
    VELDRA_HOST_SERVICES(VELDRA_COUNT)
#undef VELDRA_COUNT
    ;
static_assert(kServiceCount == 60);

// ---------------------------------------------------------------------------
// Host entries taken directly, outside the lazy binding
// ---------------------------------------------------------------------------

// 30005: the host's exception translator. Installed for the thread that
// initialises the module; faults of the module's code on that thread are
// handed to it and travel on as the host's own exceptions.
//
// The translator is called with the fault's code and its details in the
// system's own form (EXCEPTION_POINTERS on Windows): a processor fault
// inside the module (an access violation, a division by zero) comes with
// the system's record and context. An error of the module's own that ends
// an entry point or the menu command comes with the code kModuleStopped and
// a record of the same form whose first parameter is the address of a
// zero-terminated text saying what happened. The module calls it only once
// it has released what it held and unregistered its fault handler: the host
// application's translator throws the host's own exception, which then
// leaves the module with nothing of it left to release; a translator that
// returns lets the entry point return to the host.
inline constexpr unsigned kExceptionTranslatorOrdinal = 30005;
inline constexpr unsigned kModuleStopped = 0xE04B4457u;  // 'KDW' in the customer range of exception codes
struct FaultRecord {                                     // EXCEPTION_RECORD
  uint32_t code;
  uint32_t flags;
  FaultRecord* next;
  void* address;
  uint32_t parameterCount;
  uintptr_t parameters[15];
};
struct FaultDetails {  // EXCEPTION_POINTERS
  FaultRecord* record;
  void* context;  // the system's CONTEXT of the fault; null for kModuleStopped
};
using ExceptionTranslator = void(VELDRA_CDECL*)(unsigned code, FaultDetails* details);

// 30007: the host's deferred-import hook, the system's delay-load
// notification hook. The module's deferred imports (local time, the pause,
// the system message box) are resolved on their first use; the hook is told
// of each step with the system's delay-load record, and when it answers the
// step "before the function is looked up" with an address, that function is
// used instead of the system's. Every other answer of null lets the system
// go on in its ordinary way.
inline constexpr unsigned kDeferredImportHookOrdinal = 30007;
inline constexpr unsigned kNoteStartProcessing = 0;
inline constexpr unsigned kNoteBeforeLoadLibrary = 1;
inline constexpr unsigned kNoteBeforeLookup = 2;
inline constexpr unsigned kNoteEndProcessing = 5;
struct DelayLoadProc {  // the system's DelayLoadProc
  int32_t byName;       // non-zero: `name` is valid, else `ordinal`
  union {
    const char* name;
    uint32_t ordinal;
  };
};
struct DelayLoadInfo {     // the system's DelayLoadInfo
  uint32_t size;           // sizeof(DelayLoadInfo)
  const void* descriptor;  // the system's delay-import descriptor (null where there is none)
  void** slot;             // the cell that receives the function's address
  const char* library;     // e.g. "KERNEL32.dll"
  DelayLoadProc function;  // e.g. "GetLocalTime"
  void* libraryHandle;     // the library once loaded
  void* current;           // the address found so far
  uint32_t lastError;
};
using DeferredImportHook = void*(VELDRA_STDCALL*)(unsigned notification, DelayLoadInfo* info);

// The operating-system functions that the module takes as deferred imports,
// with the signatures that a replacement supplied by the hook must have.
struct SystemTime {  // local time as the system reports it
  uint16_t year, month, dayOfWeek, day, hour, minute, second, milliseconds;
};
using GetLocalTimeFunction = void(VELDRA_STDCALL*)(SystemTime* time);
using SleepFunction = void(VELDRA_STDCALL*)(uint32_t milliseconds);
using MessageBoxFunction = int(VELDRA_STDCALL*)(void* owner, const char* text, const char* title, uint32_t style);
using DeleteFileFunction = int(VELDRA_STDCALL*)(const char* name);  // non-zero when done
using MoveFileFunction = int(VELDRA_STDCALL*)(const char* from, const char* to, uint32_t flags);
inline constexpr uint32_t kMoveReplaceExisting = 0x0001;

// Style and answers of the system message box.
inline constexpr uint32_t kBoxAbortRetryIgnore = 0x0002;
inline constexpr uint32_t kBoxIconError = 0x0010;
inline constexpr uint32_t kBoxTaskModal = 0x2000;
inline constexpr int kAnswerAbort = 3;
inline constexpr int kAnswerRetry = 4;
inline constexpr int kAnswerIgnore = 5;

// On systems without ordinal exports (ELF), the host library exports this one
// function by name; it answers the address of service `ordinal`, or null when
// the host lacks it. On Windows the ordinals are exported directly.
inline constexpr const char* kServiceLookupName = "VeldraServiceAddress";
using ServiceLookup = void* (*)(unsigned ordinal);

}  // namespace veldra::host

// The module's name for the contract.
namespace kdwexport {
namespace host = ::veldra::host;
}  // namespace kdwexport
