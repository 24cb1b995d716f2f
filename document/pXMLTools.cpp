/*
 * Parses XML with libxml2, unpacks documents that carry visualizations into new temporary files,
 * and runs XSLT transformations within time, memory and depth bounds. Each libxml2 and libxslt
 * resource is held by a unique_ptr with its own free function. A TXmlErrorScope on the stack
 * gathers the libraries' messages for the operation into the log and keeps the first one for
 * exception texts. PrepareXslt sets the process-wide libxslt state once, before any parse or
 * transformation. Unpack loads the file and follows its first xml-stylesheet instruction, then
 * writes each content to a file and transforms it with a text/xsl content. Transform hands libxslt
 * a copy of the stylesheet, lets document() read only the source folder and the temporary folder,
 * and checks the bounds before every instruction.
 */
#include "document/pXMLTools.h"

#include "foundation/pContentTypes.h"
#include "foundation/pConversions.h"
#include "foundation/pFileUtils.h"
#include "foundation/pLog.h"
#include "platform/posix/FileDescriptor.h"
#include "retrieval/pDLStop.h"

#include <libexslt/exslt.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/uri.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlsave.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>
#include <libxslt/documents.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <unistd.h>

namespace paxid {

namespace {

constexpr std::string_view kLogSender = "TXml";
// No network, no DTD loading, no entity substitution: external entities stay out.
constexpr int kParseOptions = XML_PARSE_NONET;

// Deleters for the unique_ptr aliases below, each calling the libxml2 or libxslt free function
// that matches its type.
struct TXmlFree {
    void operator()(void* memory) const { xmlFree(memory); }
};
struct TXPathContextFree {
    void operator()(xmlXPathContext* context) const { xmlXPathFreeContext(context); }
};
struct TXPathObjectFree {
    void operator()(xmlXPathObject* object) const { xmlXPathFreeObject(object); }
};
struct TXmlBufferFree {
    void operator()(xmlBuffer* buffer) const { xmlBufferFree(buffer); }
};
struct TStylesheetFree {
    void operator()(xsltStylesheet* style) const { xsltFreeStylesheet(style); }
};
struct TTransformContextFree {
    void operator()(xsltTransformContext* context) const { xsltFreeTransformContext(context); }
};
struct TSecurityPrefsFree {
    void operator()(xsltSecurityPrefs* prefs) const { xsltFreeSecurityPrefs(prefs); }
};
struct TDocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using TXmlString = std::unique_ptr<xmlChar, TXmlFree>;
using TXPathContext = std::unique_ptr<xmlXPathContext, TXPathContextFree>;
using TXPathObject = std::unique_ptr<xmlXPathObject, TXPathObjectFree>;
using TXmlBuffer = std::unique_ptr<xmlBuffer, TXmlBufferFree>;
using TStylesheet = std::unique_ptr<xsltStylesheet, TStylesheetFree>;
using TTransformContext = std::unique_ptr<xsltTransformContext, TTransformContextFree>;
using TSecurityPrefs = std::unique_ptr<xsltSecurityPrefs, TSecurityPrefsFree>;
using TDoc = std::unique_ptr<xmlDoc, TDocFree>;

const xmlChar* X(const char* text) { return reinterpret_cast<const xmlChar*>(text); }
const xmlChar* X(const std::string& text) { return reinterpret_cast<const xmlChar*>(text.c_str()); }
// libxml2 returns null for absent values; S turns that into an empty string, so callers compare
// without a null check.
std::string S(const xmlChar* text) { return text == nullptr ? std::string() : reinterpret_cast<const char*>(text); }

// Collects what libxml2 and libxslt report during one operation on this
// thread and passes every line to the log: the one place their errors go.
// The handlers are C callbacks: they never throw.
class TXmlErrorScope {
public:
    // Scopes nest: this one becomes the current one for its thread and both libxml2 handlers point
    // at it, until the destructor hands them back to the previous scope.
    TXmlErrorScope() {
        FPrevious = gCurrent;
        gCurrent = this;
        xmlSetStructuredErrorFunc(this, &TXmlErrorScope::OnStructuredError);
        xmlSetGenericErrorFunc(this, &TXmlErrorScope::OnGenericError);
    }
    ~TXmlErrorScope() {
        gCurrent = FPrevious;
        // Outside any scope the handlers still log, so libxml2 never prints on its own.
        xmlSetStructuredErrorFunc(FPrevious, &TXmlErrorScope::OnStructuredError);
        xmlSetGenericErrorFunc(FPrevious, &TXmlErrorScope::OnGenericError);
    }
    TXmlErrorScope(const TXmlErrorScope&) = delete;
    TXmlErrorScope& operator=(const TXmlErrorScope&) = delete;

    // The first reported line, for exception texts.
    const std::string& FirstMessage() const { return FFirst; }

    // Appends the file and line when libxml2 gives them, as in "message (a.xml:12)". With no scope
    // as context the text goes straight to the log, and the catch-all keeps exceptions from
    // crossing into C.
    static void OnStructuredError(void* context, xmlErrorPtr error) {
        if (error == nullptr) {
            return;
        }
        try {
            std::string text = error->message == nullptr ? std::string("unknown error") : error->message;
            if (error->file != nullptr) {
                text += " (" + std::string(error->file) + ":" + std::to_string(error->line) + ")";
            }
            if (context != nullptr) {
                static_cast<TXmlErrorScope*>(context)->Add(text);
            } else {
                WriteLog(kLogSender, "libxml2: " + text);
            }
        } catch (...) {
        }
    }

    static void OnGenericError(void* context, const char* format, ...) {
        char text[1024];
        va_list arguments;
        va_start(arguments, format);
        // vsnprintf truncates a longer message to 1023 characters and always ends the text with a
        // null character.
        std::vsnprintf(text, sizeof text, format, arguments);
        va_end(arguments);
        auto* scope = static_cast<TXmlErrorScope*>(context);
        if (scope == nullptr) {
            // A null context falls back to the innermost scope of this thread.
            scope = gCurrent;
        }
        if (scope != nullptr) {
            scope->Add(text);
        } else {
            WriteLog(kLogSender, std::string("libxml2: ") + text);
        }
    }

    // libxslt's process-wide handler: forwards to the scope of this thread.
    static void OnXsltError(void*, const char* format, ...) {
        char text[1024];
        va_list arguments;
        va_start(arguments, format);
        std::vsnprintf(text, sizeof text, format, arguments);
        va_end(arguments);
        // PrepareXslt installs this handler with a null context, so the scope can only come from
        // the thread-local pointer.
        if (gCurrent != nullptr) {
            gCurrent->Add(text);
        } else {
            WriteLog(kLogSender, std::string("libxslt: ") + text);
        }
    }

private:
    void Add(std::string text) noexcept {
        try {
            // libxml2 messages usually end with a newline; after trimming, blank messages are
            // dropped, and only the first non-blank one becomes FFirst.
            while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
                text.pop_back();
            }
            if (text.empty()) {
                return;
            }
            if (FFirst.empty()) {
                FFirst = text;
            }
            WriteLog(kLogSender, "libxml2: " + text);
        } catch (...) {
        }
    }

    // The innermost live scope on this thread; FPrevious of each scope links to the one below it,
    // so destructors unwind them in order.
    static thread_local TXmlErrorScope* gCurrent;
    TXmlErrorScope* FPrevious = nullptr;
    std::string FFirst;
};

thread_local TXmlErrorScope* TXmlErrorScope::gCurrent = nullptr;

// Bytes the process holds in memory now (its resident set); 0 when unknown.
std::int64_t ResidentBytes() {
    // /proc/self/statm holds page counts, and its second field is the resident set. For example,
    // 25000 resident pages with 4096-byte pages give 102400000 bytes. A failed open, read or parse
    // yields 0.
    const TFileDescriptor statm(::open("/proc/self/statm", O_RDONLY | O_CLOEXEC));
    char text[128] = {};
    if (!statm.IsOpen() || ::read(statm.Get(), text, sizeof text - 1) <= 0) {
        return 0;
    }
    long long pages = 0;
    long long resident = 0;
    if (std::sscanf(text, "%lld %lld", &pages, &resident) != 2) {
        return 0;
    }
    return static_cast<std::int64_t>(resident) * ::sysconf(_SC_PAGESIZE);
}

// What a running transformation may do, reached by libxslt's callbacks
// through the transform context's user data: the folders document() may
// read from, and the bounds and stop request the instruction hook enforces.
struct TReadPolicy {
    std::vector<std::string> Folders;  // canonical, each with a trailing '/'
    TXslLimits Limits;
    std::chrono::nanoseconds Started = CoarseNow();
    // Equal to Started, so the first MayContinue call reads the memory at once.
    std::chrono::nanoseconds NextMemoryCheck = Started;
    // The baseline taken when the policy is made; MaxMemoryBytes bounds growth above it, not the
    // process's total.
    std::int64_t StartBytes = ResidentBytes();
    std::string Ended;  // why the hook ended the transformation; empty while it runs
    // Set only for a stop request, so that Transform throws TXmlStopped for it and TXmlError for a
    // passed bound.
    bool Stopped = false;

    // Called before every instruction: false once the transformation must end.
    // The coarse clock costs a few nanoseconds; the memory is read at most
    // every 20 ms. Both are looked at before every instruction, since a
    // single one may double a string of any size.
    bool MayContinue() {
        if (StopRequested(Limits.Stop)) {
            Stopped = true;
            Ended = "stop requested";
            return false;
        }
        const auto now = CoarseNow();
        // A MaxSeconds of 0 or less switches the time bound off. With MaxSeconds 10 and a start at
        // 5.0 s, a check at 15.1 s ends the transformation.
        if (Limits.MaxSeconds > 0 && now - Started > std::chrono::seconds(Limits.MaxSeconds)) {
            Ended = "it ran longer than " + std::to_string(Limits.MaxSeconds) + " s";
            return false;
        }
        if (Limits.MaxMemoryBytes > 0 && now >= NextMemoryCheck) {
            // The next check is scheduled before the read. With a 200 MB bound and 80 MB resident
            // at the start, the transformation ends once more than 280 MB are resident. If
            // ResidentBytes fails it returns 0, the growth is negative, and the bound never
            // triggers.
            NextMemoryCheck = now + std::chrono::milliseconds(20);
            const std::int64_t grown = ResidentBytes() - StartBytes;
            if (grown > Limits.MaxMemoryBytes) {
                Ended = "it used more than " + std::to_string(Limits.MaxMemoryBytes) + " bytes of memory";
                return false;
            }
        }
        return true;
    }

    static std::chrono::nanoseconds CoarseNow() {
        timespec time {};
        ::clock_gettime(CLOCK_MONOTONIC_COARSE, &time);
        // CLOCK_MONOTONIC_COARSE is not moved by changes of the wall clock, so a clock change can
        // neither end a run early nor extend it.
        return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
    }
};

// libxslt's instruction hook (its debugger interface, switched on only for
// our own contexts): ends the transformation through its state once a bound
// is passed or a stop is requested. C callback: never throws.
void CheckInstruction(xmlNodePtr, xmlNodePtr, xsltTemplatePtr, xsltTransformContextPtr context) {
    try {
        // Contexts not made by Transform carry no policy, so the hook does nothing for them.
        if (context == nullptr || context->_private == nullptr) {
            return;
        }
        auto* policy = static_cast<TReadPolicy*>(context->_private);
        if (context->xpathCtxt != nullptr) {
            context->xpathCtxt->opCount = 0;  // the XPath bound counts per instruction
        }
        // Once a bound has ended the run, later instructions are stopped again without logging the
        // reason a second time.
        if (!policy->Ended.empty()) {
            context->state = XSLT_STATE_STOPPED;
        } else if (!policy->MayContinue()) {
            WriteLog(kLogSender, "Transform ended: " + policy->Ended);
            context->state = XSLT_STATE_STOPPED;
        }
    } catch (...) {
        context->state = XSLT_STATE_STOPPED;
    }
}
// libxslt's debugger interface is given three callbacks; only the instruction hook does any work,
// and these two merely satisfy it.
int AddCallFrame(xsltTemplatePtr, xmlNodePtr) { return 1; }
void DropCallFrame() {}

std::string CanonicalFolder(const std::string& folder) {
    // An empty folder means the current one, and an unresolvable folder gives an empty string,
    // which Transform leaves out. The trailing '/' makes the prefix test in CheckRead match only
    // inside the folder: "/tmp/a/" does not match "/tmp/ab/x".
    const std::string resolved = ResolveShellPath(folder.empty() ? std::string(".") : folder);
    return resolved.empty() ? std::string() : (resolved.back() == '/' ? resolved : resolved + "/");
}

// libxslt asks this before document() reads a file. C callback: never throws.
int CheckRead(xsltSecurityPrefsPtr, xsltTransformContextPtr context, const char* value) {
    // Returns 1 to allow the read and 0 to refuse it; every error refuses.
    try {
        if (context == nullptr || context->_private == nullptr || value == nullptr) {
            return 0;
        }
        std::string path = value;
        if (path.rfind("file://", 0) == 0) {
            path.erase(0, 7);
            if (path.rfind("localhost/", 0) == 0) {
                path.erase(0, 9);
            }
            const TXmlString unescaped(reinterpret_cast<xmlChar*>(xmlURIUnescapeString(path.c_str(), 0, nullptr)));
            path = S(unescaped.get());
        } else if (path.find("://") != std::string::npos) {
            // Any other URL scheme is refused before the path is resolved.
            return 0;
        }
        // The path is resolved before the prefix test, so a name that resolves into one of the
        // allowed folders is allowed.
        const std::string resolved = ResolveShellPath(path);
        const auto* policy = static_cast<const TReadPolicy*>(context->_private);
        for (const std::string& folder : policy->Folders) {
            if (!folder.empty() && resolved.rfind(folder, 0) == 0) {
                return 1;
            }
        }
        WriteLog(kLogSender, "Transform refused to read " + std::string(value));
        return 0;
    } catch (...) {
        return 0;
    }
}

bool DeclaresEntities(xmlDoc* doc) {
    // Checks the internal and the external subset for general and parameter entities; Checked and
    // LoadForStylesheet turn away any document for which this is true.
    for (xmlDtd* dtd : {doc->intSubset, doc->extSubset}) {
        if (dtd != nullptr && (dtd->entities != nullptr || dtd->pentities != nullptr)) {
            return true;
        }
    }
    return false;
}

// document() loads with these options instead of libxslt's own (which load
// DTDs and substitute entities). C callback: never throws.
xmlDocPtr LoadForStylesheet(const xmlChar* uri, xmlDictPtr, int, void*, xsltLoadType type) {
    try {
        if (type != XSLT_LOAD_DOCUMENT || uri == nullptr) {
            return nullptr;  // xsl:import and xsl:include are not followed
        }
        // Parsed with the same options as the module's own loads, so a stylesheet's document()
        // gets no DTD loading, entity substitution or network access.
        xmlDoc* doc = xmlReadFile(reinterpret_cast<const char*>(uri), nullptr, kParseOptions);
        if (doc != nullptr && DeclaresEntities(doc)) {
            xmlFreeDoc(doc);
            return nullptr;
        }
        return doc;
    } catch (...) {
        return nullptr;
    }
}

// Process-wide libxslt state, set once: errors to the log, document() through
// the safe loader, and defaults that forbid every file and network access
// outside a transform's own preferences.
void PrepareXslt() {
    static std::once_flag once;
    // The first caller on any thread runs the setup, and concurrent callers block until it has
    // finished, so no parse starts before the handlers are in place.
    std::call_once(once, [] {
        xmlInitParser();
        xsltSetGenericErrorFunc(nullptr, &TXmlErrorScope::OnXsltError);
        xsltSetLoaderFunc(&LoadForStylesheet);
        exsltRegisterAll();
        xsltSecurityPrefs* defaults = xsltNewSecurityPrefs();
        for (const xsltSecurityOption option : {XSLT_SECPREF_READ_FILE, XSLT_SECPREF_WRITE_FILE,
                                                XSLT_SECPREF_CREATE_DIRECTORY, XSLT_SECPREF_READ_NETWORK,
                                                XSLT_SECPREF_WRITE_NETWORK}) {
            // Defaults for contexts that set no preferences of their own; Transform gives each of
            // its contexts a set that sends file reads through CheckRead.
            xsltSetSecurityPrefs(defaults, option, xsltSecurityForbid);
        }
        xsltSetDefaultSecurityPrefs(defaults);  // owned by libxslt from here on
        // The hook runs only for contexts whose debug status is switched on:
        // Transform does that for each of its own.
        void* hooks[3] = {reinterpret_cast<void*>(&CheckInstruction), reinterpret_cast<void*>(&AddCallFrame),
                          reinterpret_cast<void*>(&DropCallFrame)};
        xsltSetDebuggerCallbacks(3, hooks);
    });
}

// A null document means the parse failed, and the scope's first message explains why. A document
// that parsed but declares entities is refused as well.
TXmlDocument Checked(xmlDoc* raw, const std::string& what, const TXmlErrorScope& errors) {
    TXmlDocument doc(raw);
    if (!doc.IsSet()) {
        throw TXmlError("cannot parse " + what + ": " + errors.FirstMessage());
    }
    if (DeclaresEntities(doc.Get())) {
        throw TXmlError(what + " declares entities; it is not unpacked");
    }
    return doc;
}

// Registers the prefixes of SelectionNamespaces ("xmlns:a=\"u\" xmlns:b='v'").
void RegisterNamespaces(xmlXPathContext* context, const std::string& declarations) {
    std::size_t at = 0;
    while ((at = declarations.find("xmlns:", at)) != std::string::npos) {
        const std::size_t equals = declarations.find('=', at);
        // Parsing stops at the first malformed declaration; the prefixes before it stay
        // registered.
        if (equals == std::string::npos || equals + 1 >= declarations.size()) {
            break;
        }
        // Whatever character follows '=' is taken as the quote, so both quote styles work. For
        // xmlns:a="u": equals is 7, close is 10, the prefix is "a" and the uri is "u".
        const char quote = declarations[equals + 1];
        const std::size_t close = declarations.find(quote, equals + 2);
        if (close == std::string::npos) {
            break;
        }
        const std::string prefix = declarations.substr(at + 6, equals - at - 6);
        const std::string uri = declarations.substr(equals + 2, close - equals - 2);
        xmlXPathRegisterNs(context, X(prefix), X(uri));
        at = close + 1;
    }
}

// The nodes an XPath expression selects from the document, in document order.
std::vector<xmlNode*> Select(const TXmlDocument& doc, const std::string& expression) {
    const TXPathContext context(xmlXPathNewContext(doc.Get()));
    if (!context) {
        // A context the library cannot create, or an expression it cannot evaluate, throws.
        throw TXmlError("cannot select " + expression);
    }
    RegisterNamespaces(context.get(), doc.SelectionNamespaces);
    const TXPathObject result(xmlXPathEvalExpression(X(expression), context.get()));
    if (!result) {
        throw TXmlError("selection failed: " + expression);
    }
    std::vector<xmlNode*> nodes;
    // A result that is not a node set, such as a number or a string, gives an empty vector. The
    // pointers belong to the document and stay valid only while it is unchanged.
    if (result->type == XPATH_NODESET && result->nodesetval != nullptr) {
        for (int i = 0; i < result->nodesetval->nodeNr; ++i) {
            nodes.push_back(result->nodesetval->nodeTab[i]);
        }
    }
    return nodes;
}

std::string NodeXmlText(xmlDoc* doc, xmlNode* node) {
    const TXmlBuffer buffer(xmlBufferCreate());
    // Level 0 and no formatting: the node is written without added indentation or line breaks.
    if (!buffer || xmlNodeDump(buffer.get(), doc, node, 0, 0) < 0) {
        throw TXmlError("cannot serialise a content node");
    }
    return std::string(reinterpret_cast<const char*>(xmlBufferContent(buffer.get())),
                       static_cast<std::size_t>(xmlBufferLength(buffer.get())));
}

// Null as the namespace: only an attribute without a namespace counts. Attribute likewise reads
// one without a namespace and returns "" when it is absent.
bool HasAttribute(xmlNode* node, const char* name) { return xmlHasNsProp(node, X(name), nullptr) != nullptr; }

std::string Attribute(xmlNode* node, const char* name) {
    const TXmlString value(xmlGetNoNsProp(node, X(name)));
    return S(value.get());
}

// A new file in the temporary folder, created exclusively so that nothing
// planted under its name is followed.
void WriteNewFile(const std::string& path, std::string_view data) {
    // The file is created with mode 0600. A name that already exists, or a write that does not
    // complete, throws instead of overwriting.
    const TFileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.IsOpen() || !WriteAll(file.Get(), data.data(), data.size())) {
        throw TXmlError("cannot write " + path + ": " + std::strerror(errno));
    }
}

std::string QualifiedName(const xmlNode* node) {
    const std::string local = S(node->name);
    // The prefix as written, so "XSL:Stylesheet" compares equal to "xsl:stylesheet" after
    // LowerASCII.
    return node->ns != nullptr && node->ns->prefix != nullptr ? S(node->ns->prefix) + ":" + local : local;
}

void CollectElements(xmlNode* node, std::vector<xmlNode*>& elements) {
    // Preorder over node and its following siblings; the recursion goes as deep as the elements
    // are nested.
    for (xmlNode* child = node; child != nullptr; child = child->next) {
        if (child->type == XML_ELEMENT_NODE) {
            elements.push_back(child);
            CollectElements(child->children, elements);
        }
    }
}

// The embedded stylesheet named by id, with its id attributes removed.
xmlNode* FindEmbeddedStylesheet(TXmlDocument& doc, const std::string& id) {
    // doc keeps this xsl prefix declaration until Unpack clears it after the embedded
    // transformation, so the prefix is also in force for Transform's ExtractDataImages on doc.
    doc.SelectionNamespaces = "xmlns:xsl=\"" + std::string(kXslNamespace) + "\"";
    std::vector<xmlNode*> elements;
    CollectElements(xmlDocGetRootElement(doc.Get()), elements);
    for (xmlNode* element : elements) {
        if (LowerASCII(QualifiedName(element)) != "xsl:stylesheet") {
            continue;
        }
        // "id" is preferred to "Id", and the value is compared to the reference without regard to
        // ASCII case. Both attributes are removed, so the copy handed to libxslt carries neither.
        const std::string value = HasAttribute(element, "id") ? Attribute(element, "id") : Attribute(element, "Id");
        if (SameTextASCII(value, id)) {
            xmlUnsetProp(element, X("id"));
            xmlUnsetProp(element, X("Id"));
            return element;
        }
    }
    return nullptr;
}

// A document of its own made from an element, keeping the namespace
// declarations in scope (XPath attributes use prefixes declared above it).
TXmlDocument DocumentOfElement(xmlDoc* source, xmlNode* element) {
    TXmlDocument doc(xmlNewDoc(X("1.0")));
    // The third argument 1 makes the copy recursive, with attributes and all descendants.
    xmlNode* copy = doc.IsSet() ? xmlDocCopyNode(element, doc.Get(), 1) : nullptr;
    if (copy == nullptr) {
        throw TXmlError("cannot copy the embedded stylesheet");
    }
    xmlDocSetRootElement(doc.Get(), copy);
    // Each namespace in scope at the element in the source that the copy lacks is declared on the
    // copy's root. xmlReconciliateNs then points the copied nodes at those declarations.
    if (xmlNs** inScope = xmlGetNsList(source, element)) {
        for (xmlNs** ns = inScope; *ns != nullptr; ++ns) {
            if (xmlSearchNs(doc.Get(), copy, (*ns)->prefix) == nullptr) {
                xmlNewNs(copy, (*ns)->href, (*ns)->prefix);
            }
        }
        xmlFree(inScope);
    }
    xmlReconciliateNs(doc.Get(), copy);
    return doc;
}

// The XML text of a content's first child node. An element is written with
// the namespace declarations it uses from above, so it parses on its own.
std::string ContentXmlText(xmlDoc* doc, xmlNode* first) {
    // Only the first child node is written, and a content with no children gives "". A text child,
    // such as Base64 data, is written as it stands.
    if (first == nullptr) {
        return {};
    }
    if (first->type != XML_ELEMENT_NODE) {
        return NodeXmlText(doc, first);
    }
    const TXmlDocument own = DocumentOfElement(doc, first);
    return NodeXmlText(own.Get(), xmlDocGetRootElement(own.Get()));
}

xmlNode* FirstChildElement(xmlNode* parent, const char* name, const char* namespaceUri) {
    for (xmlNode* child = parent->children; child != nullptr; child = child->next) {
        if (child->type != XML_ELEMENT_NODE || S(child->name) != name) {
            continue;
        }
        const bool inNamespace = child->ns != nullptr && child->ns->href != nullptr;
        // A null namespaceUri requires a child without a namespace; otherwise the namespace URI
        // must be equal to it. Only direct children are searched.
        if (namespaceUri == nullptr ? !inNamespace : (inNamespace && S(child->ns->href) == namespaceUri)) {
            return child;
        }
    }
    return nullptr;
}

}  // namespace

TXmlDocument TXmlDocument::LoadFile(const std::string& fileName) {
    PrepareXslt();
    // The scope lives through Checked, so a parse failure can cite the first message the parser
    // reported.
    const TXmlErrorScope errors;
    return Checked(xmlReadFile(fileName.c_str(), nullptr, kParseOptions), fileName, errors);
}

TXmlDocument TXmlDocument::LoadText(const std::string& text) {
    PrepareXslt();
    const TXmlErrorScope errors;
    return Checked(xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, kParseOptions),
                   "XML text", errors);
}

bool TXml::Unpack(const std::string& fileName, std::uintptr_t windowHandle) {
    WriteLog(kLogSender, "Unpack BEGIN " + fileName);
    // Set before anything else: Transform uses it as the stylesheet's base and as one of the
    // folders document() may read.
    SourceFile = fileName;
    TXmlDocument doc;
    try {
        // A file that does not load ends Unpack with false instead of an exception.
        doc = TXmlDocument::LoadFile(fileName);
    } catch (const TXmlError& error) {
        // Fallback: nothing reported, the XML is shown as it is.
        WriteLog(kLogSender, std::string("Unpack cannot load the file: ") + error.what());
        return false;
    }
    const TXmlErrorScope errors;
    // Results of an earlier call are dropped; TransformResult and StylesheetFile are not reset
    // here.
    ProducedFiles.clear();

    xmlNode* embedded = nullptr;
    // Only the document's top-level nodes are looked at, so only an instruction outside the root
    // element counts.
    for (xmlNode* node = doc.Get()->children; node != nullptr; node = node->next) {
        if (node->type != XML_PI_NODE || S(node->name) != "xml-stylesheet") {
            continue;
        }
        const std::string data = S(node->content);
        const std::size_t href = data.find("href=");
        if (href != std::string::npos) {
            // Everything after "href=" with the quotes removed: type="text/xsl" href="#s1" gives
            // "#s1", and removing every '#' then gives "s1".
            std::string reference = data.substr(href + 5);
            reference.erase(std::remove_if(reference.begin(), reference.end(),
                                           [](char c) { return c == '"' || c == '\''; }),
                            reference.end());
            if (!reference.empty() && reference.front() == '#') {
                reference.erase(std::remove(reference.begin(), reference.end(), '#'), reference.end());
                embedded = FindEmbeddedStylesheet(doc, reference);
            } else if (reference.rfind("http", 0) == 0) {
                // Without FFetch the name stays empty. An empty result is tried once more, and
                // after each fetch a stop request ends Unpack.
                StylesheetFile = FFetch ? FFetch(reference, windowHandle) : std::string();
                ThrowWhenStopped();
                if (StylesheetFile.empty() && FFetch) {
                    StylesheetFile = FFetch(reference, windowHandle);
                    ThrowWhenStopped();
                }
                WriteLog(kLogSender, "Unpack stylesheet " + reference + " fetched to " + StylesheetFile);
                // The instruction is pointed at the fetched copy, and the whole document is saved
                // to a new temporary .xml file in its declared encoding, or UTF-8. No content is
                // unpacked on this path.
                const std::string pi = "type=\"text/xsl\" href=\"" + StylesheetFile + "\"";
                xmlNodeSetContent(node, X(pi));
                OutputXml = MakeTempFileName(".xml");
                xmlChar* text = nullptr;
                int size = 0;
                xmlDocDumpMemoryEnc(doc.Get(), &text, &size,
                                    doc.Get()->encoding != nullptr ? reinterpret_cast<const char*>(doc.Get()->encoding)
                                                                   : "UTF-8");
                const TXmlString owned(text);
                if (!owned) {
                    throw TXmlError("cannot save " + OutputXml);
                }
                WriteNewFile(OutputXml, std::string_view(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size)));
                WriteLog(kLogSender, "Unpack END");
                return true;
            }
        }
        // References that are neither '#' nor http end the search without a stylesheet, and so
        // does an instruction without href.
        break;  // only the first stylesheet instruction counts
    }

    if (embedded != nullptr) {
        TXmlDocument stylesheet = DocumentOfElement(doc.Get(), embedded);
        // Errors of the embedded transformation are not caught here; they leave Unpack, unlike
        // those of a text/xsl content.
        TransformResult = Transform(doc, stylesheet);
    }

    doc.SelectionNamespaces.clear();
    // The first layout takes every child of a Visualizations element under any root, with a
    // Content element in no namespace. The second is tried only when the first finds nothing.
    std::vector<xmlNode*> items = Select(doc, "/*/Visualizations/*");
    const char* contentNamespace = nullptr;
    if (items.empty()) {
        doc.SelectionNamespaces = "xmlns:paxid=\"" + std::string(kEDocumentNamespace) + "\"";
        items = Select(doc, "/paxid:BKeDoc/paxid:Vsebina/paxid:Vizualizacija");
        // For this layout text contents without a Format attribute are Base64; for the first
        // layout DefaultEncoding keeps the value the object already holds.
        DefaultEncoding = "Base64";
        contentNamespace = kEDocumentNamespace.data();
        if (items.empty()) {
            doc.SelectionNamespaces.clear();
            WriteLog(kLogSender, "Unpack END");
            // A document without visualizations still counts as unpacked when the embedded
            // stylesheet produced a result.
            return !TransformResult.empty();
        }
    }
    for (xmlNode* item : items) {
        ThrowWhenStopped();
        xmlNode* content = FirstChildElement(item, "Content", contentNamespace);
        if (content == nullptr) {
            continue;
        }
        const std::string contentType =
            HasAttribute(content, "MimeType") ? Attribute(content, "MimeType") : Attribute(content, "ContentType");
        std::string encoding = "Base64";
        // Only text types read Format: "text/html" without Format falls back to DefaultEncoding,
        // while "image/png" is always decoded from Base64.
        if (contentType.rfind("text", 0) == 0) {
            const std::string format = Attribute(content, "Format");
            encoding = format.empty() ? DefaultEncoding : format;
        }
        const std::string out = MakeTempFileName(ContentTypeToExt(contentType));
        const std::string data = ContentXmlText(doc.Get(), content->children);
        // Every content is written, stylesheets included, since the stylesheet is loaded from this
        // file.
        WriteNewFile(out, encoding == "Base64" ? DecodeBase64(data) : data);
        if (contentType == "text/xsl") {
            // An embedded result, or one from an earlier text/xsl content, wins. A stop request
            // goes on up to the caller, and any other failure is logged and reported through
            // FMessages, and the unpacking goes on.
            if (TransformResult.empty()) {
                try {
                    TXmlDocument stylesheet = TXmlDocument::LoadFile(out);
                    TransformResult = Transform(doc, stylesheet);
                } catch (const TXmlStopped&) {
                    throw;
                } catch (const std::exception& error) {
                    WriteLog(kLogSender, std::string("Unpack stylesheet Exception : ") + error.what());
                    if (FMessages) {
                        FMessages("Error", error.what());
                    }
                }
            }
            continue;  // a stylesheet is never a page of its own
        }
        // The files to show, in document order; stylesheets are never among them.
        ProducedFiles.push_back(out);
    }
    WriteLog(kLogSender, "Unpack END");
    return !TransformResult.empty();
}

std::string TXml::Transform(TXmlDocument& document, TXmlDocument& stylesheet) {
    PrepareXslt();
    // Data images are written out before the stylesheet is copied, so both the copy and the
    // document already refer to the temporary files.
    ExtractDataImages(document);
    ExtractDataImages(stylesheet);
    const TXmlErrorScope errors;

    // libxslt takes the parsed document over: give it a copy of its own.
    TDoc copy(xmlCopyDoc(stylesheet.Get(), 1));
    if (!copy) {
        throw TXmlError("cannot copy the stylesheet");
    }
    // The stylesheets transformed here travel inside the document (embedded,
    // or a content written to the temporary folder): relative names in
    // document() mean files beside the document, so it is their base.
    if (!SourceFile.empty()) {
        // The base URL is replaced: the old string is freed and a copy of SourceFile is allocated
        // with libxml2's own allocator.
        xmlFree(const_cast<xmlChar*>(copy->URL));
        copy->URL = xmlStrdup(X(SourceFile));
    }
    const TStylesheet style(xsltParseStylesheetDoc(copy.get()));
    if (!style) {
        throw TXmlError("the stylesheet does not compile: " + errors.FirstMessage());
    }
    copy.release();  // owned by style now

    const TTransformContext context(xsltNewTransformContext(style.get(), document.Get()));
    const TSecurityPrefs security(xsltNewSecurityPrefs());
    if (!context || !security) {
        throw TXmlError("cannot start the transformation");
    }
    // Writing, creating folders and network access are forbidden, and every file read goes through
    // CheckRead.
    for (const xsltSecurityOption option :
         {XSLT_SECPREF_WRITE_FILE, XSLT_SECPREF_CREATE_DIRECTORY, XSLT_SECPREF_READ_NETWORK, XSLT_SECPREF_WRITE_NETWORK}) {
        xsltSetSecurityPrefs(security.get(), option, xsltSecurityForbid);
    }
    xsltSetSecurityPrefs(security.get(), XSLT_SECPREF_READ_FILE, &CheckRead);
    // The policy's clock and memory baseline are taken here, so the bounds count from the start of
    // this transformation.
    TReadPolicy policy;
    policy.Limits = FLimits;
    // The source folder holds files beside the document, and the temporary folder holds the
    // unpacked contents and images. A folder that does not resolve is left out.
    for (const std::string& folder : {ExtractFilePath(SourceFile), GetTempDir()}) {
        if (const std::string canonical = CanonicalFolder(folder); !canonical.empty()) {
            policy.Folders.push_back(canonical);
        }
    }
    // The context reaches the policy through this pointer, which is valid only during this call.
    context->_private = &policy;
    xsltSetCtxtSecurityPrefs(security.get(), context.get());
    // Limits of 0 or less keep libxslt's own defaults for depth and variables.
    if (FLimits.MaxDepth > 0) {
        context->maxTemplateDepth = FLimits.MaxDepth;
    }
    if (FLimits.MaxVariables > 0) {
        context->maxTemplateVars = FLimits.MaxVariables;
    }
    if (context->xpathCtxt != nullptr) {
        // Set even when the limit is 0, which libxml2 treats as no bound on XPath operations.
        context->xpathCtxt->opLimit = FLimits.MaxXPathOperations;
    }
    context->debugStatus = XSLT_DEBUG_RUN;  // calls CheckInstruction before every instruction

    ThrowWhenStopped();
    const TDoc result(xsltApplyStylesheetUser(style.get(), document.Get(), nullptr, nullptr, nullptr, context.get()));
    // Checked in this order: a stop request, then a passed bound, then a failure reported by the
    // library.
    if (policy.Stopped) {
        throw TXmlStopped("the transformation was stopped");
    }
    if (!policy.Ended.empty()) {
        throw TXmlError("the transformation was ended: " + policy.Ended);
    }
    if (!result || context->state == XSLT_STATE_ERROR || context->state == XSLT_STATE_STOPPED) {
        throw TXmlError("the transformation failed: " + errors.FirstMessage());
    }
    xmlChar* text = nullptr;
    int size = 0;
    // The result is written according to the stylesheet's xsl:output settings. An empty result
    // leaves text null and gives an empty file.
    if (xsltSaveResultToString(&text, &size, result.get(), style.get()) != 0) {
        throw TXmlError("cannot serialise the transformation result");
    }
    const TXmlString owned(text);
    const std::string fileName = MakeTempFileName(".htm");
    WriteNewFile(fileName, owned ? std::string_view(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size))
                                 : std::string_view());
    return fileName;
}

void TXml::ExtractDataImages(TXmlDocument& doc) {
    std::string prefix;
    // The prefix of the first declaration in SelectionNamespaces: for xmlns:xsl="…" the '=' is at
    // 9, and substr(6, 3) gives "xsl", so the search is "//xsl:img". Without a declaration it is
    // "//img".
    if (doc.SelectionNamespaces.rfind("xmlns:", 0) == 0) {
        prefix = doc.SelectionNamespaces.substr(6, doc.SelectionNamespaces.find('=') - 6) + ":";
    }
    for (xmlNode* element : Select(doc, "//" + prefix + "img")) {
        for (xmlAttr* attribute = element->properties; attribute != nullptr; attribute = attribute->next) {
            // Only a src attribute without a namespace is taken.
            if (S(attribute->name) != "src" || attribute->ns != nullptr) {
                continue;
            }
            // The 1 expands entity references, so the value is compared as it would appear once
            // resolved.
            const TXmlString raw(xmlNodeListGetString(doc.Get(), attribute->children, 1));
            const std::string value = S(raw.get());
            if (value.rfind("data:image/", 0) != 0) {
                continue;
            }
            // After the 11 characters of "data:image/": "data:image/png;base64,<data>" gives the
            // subtype "png" and the data after the comma. Without a comma the data is empty and an
            // empty file is written.
            const std::string rest = value.substr(11);
            const std::string subtype = rest.substr(0, rest.find(';'));
            const std::size_t comma = rest.find(',');
            const std::string data = comma == std::string::npos ? std::string() : rest.substr(comma + 1);
            const std::string out = MakeTempFileName(DataImageExtension(subtype));
            WriteNewFile(out, DecodeBase64(data));
            // src now names the temporary file, so the page shows the image from disk.
            xmlSetProp(element, X("src"), X(out));
            break;  // the attribute list changed under us; one src per element
        }
    }
}

}  // namespace paxid
