// qvcpu/host/plugin.h - the plug-in loaded once, and its CPU objects.
//
// A Plugin loads the plug-in and resolves its 23 exports once; a Cpu is one CPU object of
// a kind. The library is unloaded only after the Plugin and its last Cpu are gone, in
// whichever order they go.
//
// Threads: as the plug-in's. One Cpu is used by one thread at a time; different Cpu objects
// may be used, and made by a Plugin, on any threads at once.
#pragma once

#include <qvcpu/convert_request.h>
#include <qvcpu/cpu_data.h>
#include <qvcpu/device_check_table.h>
#include <qvcpu/exports.h>
#include <qvcpu/host/check_table.h>
#include <qvcpu/host/reasons.h>
#include <qvcpu/host/result.h>
#include <qvcpu/records.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qvcpu {
class PluginHost;
}

namespace qvcpu::host {

namespace detail {
struct Library;
}

// The three CPU kinds, by their factories: CommunicationCPUH, CommunicationCPUHVP,
// CommunicationCPUHVQ.
enum class Kind { H, Hvp, Hvq };

// "h", "hvp" or "hvq".
const char* KindName(Kind kind) noexcept;

// The plug-in that this host library was installed with: an absolute path, recorded in the
// library itself when it is installed (in a build tree, the plug-in built beside it).
const char* InstalledPlugin() noexcept;
// The kind of a name as KindName writes it (any case); nothing for another name.
std::optional<Kind> KindFromName(std::string_view name) noexcept;

// A plug-in that cannot be loaded or used as asked: the message names the path or the
// setting and, for a failed load, the loader's own error text. It speaks for the library
// alone: a program that shows it adds its own name.
class LoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct LoadOptions {
    // The plug-in to load. Empty: $QVCPU_PLUGIN when set and not empty, else the installed
    // plug-in.
    std::string path;
    // The registry file that HVQ objects read. It is a setting of the whole process (the
    // plug-in reads QVCPU_REGISTRY when an HVQ object is made), so the first Plugin that
    // names one fixes it for the process; a later Plugin naming another file is refused.
    // Empty: QVCPU_REGISTRY is left as it is.
    std::string registry;
};

// How Plugin::MakeReadyCpu prepares an object before it hands it back.
struct ReadyOptions {
    // The CPU type of the table step (DeviceCheckTableMake2).
    std::uint32_t cpuType = kDefaultCpuType;
    // The device check table of that step, read only during the call; null: the step passes
    // a null table, as a host without a table of its own does.
    const CheckTable* table = nullptr;
    // Whether an H or HVP object gets the table step too. An HVQ object always does: the
    // step selects its code-generator module.
    bool makeTable = false;
    // The calling package's own registry file (as the Python package's, which carries its
    // module), searched where RegistryFind searches its own; empty: none.
    std::string ownRegistry;
};

// The plug-in that loading with options would open, as LoadOptions::path says, with
// installedPath as the installed plug-in (empty: none).
std::string ChosenPluginPath(const LoadOptions& options, std::string_view installedPath);

// A designation converted in one of the six forms.
struct Conversion {
    // In a detail form the Edevcode with its modifiers; else the Devcode in its first 10
    // bytes, the rest zero.
    Edevcode record{};
    ConvertForm form = kDeviceCodeConvert; // the form asked
    std::uint32_t number = 0;
    std::uint32_t size = 0; // size code: kSizeBit .. kSizeQuadWord
    std::int32_t count = 0; // the count as the plug-in left it
    // What the record leaves out of the text, with what to do instead, in the Cpu's terms
    // (the HVQ kind: a lead number of a device that takes none, which only an EX form
    // writes); empty when nothing, or when the Cpu's explanations are off.
    std::string hint;

    // The bytes of record that the plug-in wrote: an Edevcode's or a Devcode's.
    std::size_t RecordSize() const noexcept {
        return form.detail ? sizeof(Edevcode) : sizeof(Devcode);
    }
};

// What a check conversion wrote into its DeviceCheckRecord.
struct CheckAnswer {
    std::string name; // UTF-8
    std::uint32_t number = 0;
    std::uint32_t size = 0;
    std::int32_t count = 0;
    std::uint32_t radix = 0;
};

// Options of the four check conversions.
struct CheckOptions {
    std::int32_t count = 1; // kNoCountCheck for none
    bool extended = false;  // the record's extended word: convert with the modifiers
};

// A work device entry turned into a record.
struct WorkConversion {
    Devcode record{};
    std::uint32_t size = 0;
};

// The device point table as the object holds it.
struct PointTable {
    std::uint32_t size = 0;          // DevicePointTableSizeGet: 232 before any table is built
    std::vector<std::uint8_t> bytes; // the table's bytes, empty while the object has none
    // The kept entries, read from bytes; nothing when an entry runs past them.
    std::optional<CheckTable> entries = CheckTable{};
};

// The four values of a monitor sequence (DeviceSequenceConvert).
using SequenceValues = std::array<std::uint32_t, 4>;

// One CPU object, ended by DeleteCPU when the Cpu goes. Movable, not copyable; a moved-from
// Cpu may only be assigned to or destroyed.
class Cpu {
public:
    Kind GetKind() const noexcept { return kind_; }

    // Whether failures carry their explanation (on by default). Explaining a refusal may ask
    // the object again through the exports, which costs a few more calls per failure and
    // changes nothing a later request sees; a host that needs only the codes turns it off.
    void SetExplanations(bool on) noexcept { explain_ = on; }
    bool Explanations() const noexcept { return explain_; }
    // The words in which explanations name what to do instead: a host's own flags, calls or
    // arguments (kCppTerms until set). terms must outlive the Cpu, as a constant table does.
    void SetTerms(const Terms& terms) noexcept { terms_ = &terms; }
    const Terms& GetTerms() const noexcept { return *terms_; }
    // The plug-in's object, for a host that calls an export itself; owned by this Cpu.
    QVCPU_OBJECT Handle() const noexcept { return cpu_.get(); }

    // Every request that takes a text takes it in UTF-8 or in UTF-16. A host that widened
    // UTF-8 itself (Utf8ToUtf16) may pass those bytes as source: where a failure's
    // explanation quotes characters of the text, it then quotes the original bytes, invalid
    // UTF-8 included, as the UTF-8 overloads do; a host shows them as it shows its input.

    // Designation to a record in form (DeviceConvert kinds 0, 1, 10 and 11, or
    // DeviceConvertEX kinds 0 and 10 for an EX form). count is the number of points from the
    // device number on, kNoCountCheck for none. On kCountReduced the failure holds the
    // reduced count and the size. A form both detail and EX is none of the six: it throws
    // std::invalid_argument.
    Result<Conversion> Convert(std::string_view text, ConvertForm form = kDeviceCodeConvert,
                               std::int32_t count = 1);
    Result<Conversion> Convert(std::u16string_view text, ConvertForm form = kDeviceCodeConvert,
                               std::int32_t count = 1, std::string_view source = {});

    // Record to designation text in UTF-8 (DeviceConvert kind 3). A Devcode is formatted
    // as an Edevcode without modifiers.
    Result<std::string> Format(const Edevcode& record);
    Result<std::string> Format(const Devcode& record);
    Result<std::u16string> FormatUtf16(const Edevcode& record);

    // The check conversion of form: DeviceCheckConvert, DeviceCheckConvertEX,
    // DeviceCheckConvertNoRangeCheck or DeviceCheckConvertNoRangeCheckEX.
    Result<CheckAnswer> Check(std::string_view text, CheckForm form = CheckForm::kConvert,
                              CheckOptions options = {});
    Result<CheckAnswer> Check(std::u16string_view text, CheckForm form = CheckForm::kConvert,
                              CheckOptions options = {}, std::string_view source = {});

    // Designation to a Devcode without a count check (DeviceSizeCheckConvert).
    Result<Devcode> SizeCheck(std::string_view text);
    Result<Devcode> SizeCheck(std::u16string_view text, std::string_view source = {});
    // Number text in radix 10 or 16 (RadixConvert).
    Result<std::int32_t> Radix(std::string_view text, std::int32_t radix);
    Result<std::int32_t> Radix(std::u16string_view text, std::int32_t radix,
                               std::string_view source = {});
    // The NOP code word (GetNopCodeData): a value, not a result code.
    std::uint32_t Nop();
    // A monitor sequence of one descriptor (DeviceSequenceConvert): the words the export
    // takes, with the four values in and, on success, out.
    Result<SequenceValues> Sequence(std::uint32_t word1, SequenceValues values, std::uint32_t word6,
                                    std::uint32_t word7);

    // Builds the device point table from table and opens the code generator for cpuType
    // (DeviceCheckTableMake2); the table is read only during the call. An HVQ object is then
    // asked whether the step selected a code-generator module: when it answers none,
    // LoadError carries the cause (HvqModuleProblem's, or the file and type when the
    // registry reads well by now), and the object is left without a module.
    void MakeTable(const CheckTable& table, std::uint32_t cpuType);
    // As above with a null table pointer, as a host passes when it has no device check
    // table of its own; cpuType still selects the code generator.
    void MakeTable(std::uint32_t cpuType);
    // The device point table (DevicePointTableSizeGet, DevicePointTableAddressGet and
    // DevicePointTableGet).
    PointTable GetPointTable();
    // The registry file the HVQ object was made with (empty for another kind, or where the
    // plug-in reads the system registry).
    const std::string& Registry() const noexcept { return registry_; }
    // DevicePointTableSizeGet alone: 232 before any table is built.
    std::uint32_t PointTableSize();
    // Loads the first words of the work device table (WorkDeviceTableMake): words.size() is
    // at most kWorkDeviceTableWords, else std::length_error.
    void MakeWorkTable(std::span<const std::uint32_t> words);
    // Entry 1 to kWorkDeviceEntries plus offset, and the entry's size (WorkDeviceConvert);
    // another entry number throws std::out_of_range.
    WorkConversion WorkConvert(std::uint32_t entry, std::uint32_t offset);
    // count words of the work device table from first (WorkDeviceTableRead); a range past
    // the table throws std::out_of_range.
    Result<std::vector<std::uint32_t>> ReadWorkTable(std::uint32_t first, std::uint32_t count);
    // The 32-byte answer record of SetCpuData for key, zero bytes where nothing is written.
    Result<CpuDataRecord> CpuData(std::uint32_t key);
    // The text that SetCpuData answers for a key of kCpuDataAnswers, up to its first NUL;
    // nothing for another key.
    std::optional<std::string> CpuDataText(std::uint32_t key);

private:
    friend class Plugin;
    Cpu(std::shared_ptr<const detail::Library> library, Kind kind, QVCPU_OBJECT cpu) noexcept;

    // The request as an explanation reads it; defined where failures are made.
    struct Asked;
    // The failure of code to the request asked about text (widened from source, if not
    // empty), explained when explanations are on.
    Failure Refusal(ResultCode code, const Asked& asked, std::u16string_view text,
                    std::string_view source = {});
    // Throws LoadError unless the object answers through a code-generator module.
    void RequireModule(std::uint32_t cpuType);

    const PluginHost& Exports() const noexcept;

    // Deletes the object through the library that made it, which it holds until then.
    struct Delete {
        std::shared_ptr<const detail::Library> library;
        void operator()(QVCPU_OBJECT cpu) const noexcept;
    };
    std::unique_ptr<QVCommunicationCPU, Delete> cpu_;
    Kind kind_ = Kind::H;
    bool explain_ = true;
    const Terms* terms_ = &kCppTerms;
    std::string registry_;
};

class Plugin {
public:
    // Loads the plug-in as options say; the installed plug-in is InstalledPlugin(). Throws
    // LoadError.
    static Plugin Load(LoadOptions options = {}) {
        return LoadWithDefault(std::move(options), InstalledPlugin());
    }
    // As Load, with installedPath in place of the recorded plug-in (empty: none).
    static Plugin LoadWithDefault(LoadOptions options, std::string_view installedPath);

    Plugin(Plugin&&) noexcept = default;
    Plugin& operator=(Plugin&&) noexcept = default;
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;
    ~Plugin() = default;

    // The path loaded and the registry named at load (empty when none).
    const std::string& Path() const;
    const std::string& Registry() const;

    // A new CPU object of kind. Throws LoadError when the factory answers no object and
    // std::logic_error on a moved-from Plugin. For the HVQ kind RegistryFind(Registry())
    // must find a regular file, else LoadError names what was tried; a file found by the
    // search becomes the process's registry. An HVQ object converts nothing until its table
    // step (MakeTable) has selected its module.
    Cpu MakeCpu(Kind kind) const;
    // A new CPU object of kind, ready for requests: the registry found (with
    // options.ownRegistry in the search; for another kind only checked, when the Plugin
    // names one), the object made, its table step taken as options say, and an HVQ object
    // asked whether that step selected a module. Throws LoadError naming the cause; an
    // object it hands back answers through its module, whatever the registry file does
    // meanwhile.
    Cpu MakeReadyCpu(Kind kind, const ReadyOptions& options = {}) const;

    // The resolved exports, for a host that calls one itself.
    const PluginHost& Exports() const;

private:
    explicit Plugin(std::shared_ptr<const detail::Library> library) noexcept
        : library_(std::move(library)) {}
    const detail::Library& Held() const;
    // The factory's object; for the HVQ kind the registry found first, with ownRegistry in
    // the search.
    Cpu MakeObject(Kind kind, const std::string& ownRegistry) const;

    std::shared_ptr<const detail::Library> library_;
};

} // namespace qvcpu::host
