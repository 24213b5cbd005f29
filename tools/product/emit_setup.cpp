// The low-level description of a product: the installer's header, pages,
// sections and languages, its code per section, and the uninstaller inline.
#include <filesystem>
#include <set>
#include <tuple>

#include "../../format/numbers.h"
#include "../../format/opcodes.h"
#include "../../format/records.h"
#include "../../format/ui_ids.h"
#include "../format/text.h"
#include "emit_code.h"
#include "lower.h"

namespace satchel {

using nlohmann::json;
using namespace lowering;

namespace {

// Builds one table per product language. Each built-in message that has a number takes the
// product's override when there is one, otherwise its built-in text. Per-language wizard texts
// follow from PAGE_STRING_END, in the order they were gathered.
json LanguageTables(const Product &p, bool uninstaller, const std::vector<const WizardText *> &perLanguage = {}) {
  json tables = json::array();
  for (Language lang : p.languages) {
    json strings = json::object();
    for (const Message *m = kMessages; m->name; m++) {
      // Messages with a negative number get no slot in the table.
      if (m->number < 0) continue;
      std::string text = m->text[lang];
      EntryRef ref{std::string("built-in message ") + m->name + " (" + LanguageCode(lang) + ")", {}};
      auto over = p.messages[lang].find(m->name);
      if (over != p.messages[lang].end()) {
        text = over->second.first;
        ref = over->second.second;
      }
      // The uninstaller shows uninstallCaption, or its override, in the caption slot.
      if (uninstaller && m->number == LS_CAPTION) {
        const Message *u = FindMessage("uninstallCaption");
        auto o = p.messages[lang].find(u->name);
        text = o != p.messages[lang].end() ? o->second.first : u->text[lang];
      }
      std::string expanded = ExpandPlaceholders(text, p.info), stored, error;
      // The encoded form is discarded; the call only checks that the text fits. The table keeps
      // the expanded text, and a failure reports the override's entry or names the built-in
      // message.
      if (!EncodeText(expanded, p.encoding, stored, error))
        FailAt(p, ref, "does not fit the encoding " + p.encoding + " (" + error + "); expected " +
                           (lang == LANG_ZH_CN ? "\"GBK\" for zh-CN" : "a code page holding the text"));
      strings[std::to_string(m->number)] = expanded;
    }
    // Slot numbers match Emitter::Shown: the second gathered text lands at PAGE_STRING_END + 1 in
    // every language.
    for (size_t i = 0; i < perLanguage.size(); i++)
      strings[std::to_string(PAGE_STRING_END + i)] = ExpandPlaceholders(perLanguage[i]->In(lang), p.info);
    tables.push_back({{"id", LanguageId(lang)}, {"strings", strings}});
  }
  return tables;
}

// Caption, Next, Back and Cancel are all references to language strings. Only a null `flags` is
// left out, so the 0 the install-files pages pass is stored as flags 0.
json Page(const char *kind, const char *caption, const char *next, json flags) {
  json page = {{"kind", kind}, {"caption", {{"lang", Number(caption)}}}, {"next", {{"lang", Number(next)}}},
               {"back", {{"lang", Number("buttonBack")}}}, {"cancel", {{"lang", Number("buttonCancel")}}}};
  if (!flags.is_null()) page["flags"] = flags;
  return page;
}

// The background colours and font are written only when the background window is on. A negative
// list colour means unset.
json Ui(const Product &p, json d) {
  const UiOptions &o = p.ui;
  if (o.backgroundWindow) {
    d["bgTopColor"] = o.topColor;
    d["bgBottomColor"] = o.bottomColor;
    d["bgTextColor"] = o.textColor;
    d["backgroundFont"] = {{"height", o.fontHeight}, {"weight", o.fontWeight}, {"italic", o.fontItalic ? 1 : 0},
                           {"charSet", 1}, {"faceName", o.fontFace}};
  }
  if (o.listBgColor >= 0) d["listBgColor"] = o.listBgColor;
  if (o.listTextColor >= 0) d["listTextColor"] = o.listTextColor;
  json flags = json::array();
  if (o.showDetails) flags.push_back("SH_DETAILS_SHOWN");
  // The progress bar takes the detail list's colours.
  if (o.listBgColor >= 0 || o.listTextColor >= 0) flags.push_back("SH_PROGRESS_COLORS");
  if (!flags.empty()) d["flags"] = flags;
  return d;
}

// Made absolute against the tool's current directory and normalised, so the written path does not
// depend on where the description is read.
std::string Absolute(const std::string &path) { return std::filesystem::absolute(path).lexically_normal().string(); }

struct HeaderText {
  std::string label;
  const char *title, *subtitle;
};

// The installer's pages: license (when given), components (when more than
// one), directory, install files, completion. Each page's pre callback sets
// the header band; `headers` receives those callbacks.
json InstallerPages(const Product &p, std::vector<HeaderText> &headers, bool offers) {
  json pages = json::array();
  bool first = true;
  // The first page shown gets only Next and Cancel, with no Back; later pages get the flags passed
  // in. With no license and one component, the directory page is first and has no Back.
  auto flagsOf = [&](json normal) {
    json f = first ? json{"PF_NEXT_ENABLED", "PF_CANCEL_ENABLED"} : normal;
    first = false;
    return f;
  };
    if (!p.license.empty()) {
    json page = Page("PAGE_LICENSE", "licenseCaption", "buttonNext", json{"PF_LICENSE_CHECK", "PF_CANCEL_ENABLED"});
    // The license page always comes first and sets its own flags, so it marks `first` itself.
    first = false;
    page["text"] = {{"lang", Number("licenseText")}};
    page["params"] = {{{"licenseFile", Absolute(p.license)}}, {{"lang", Number("licenseAccept")}}};
    page["pre"] = "header_license";
    headers.push_back(HeaderText{"header_license", "licenseTitle", "licenseSubtitle"});
    pages.push_back(page);
  }
  // With one component there is nothing to choose, so no components page.
  if (p.components.size() > 1) {
    json page = Page("PAGE_COMPONENTS", "componentsCaption", "buttonNext",
                     flagsOf({"PF_NEXT_ENABLED", "PF_CANCEL_ENABLED", "PF_BACK_SHOWN", "PF_BACK_ENABLED"}));
    page["text"] = {{"lang", Number("componentsText")}};
    page["params"] = {{{"lang", Number("componentsTypeLabel")}}, {{"lang", Number("componentsTreeLabel")}}, "",
                      {{"lang", Number("componentsTreeOnlyLabel")}}};
    page["pre"] = "header_components";
    headers.push_back(HeaderText{"header_components", "componentsTitle", "componentsSubtitle"});
    pages.push_back(page);
  }
  {
    json page = Page("PAGE_DIRECTORY", "directoryCaption", "buttonInstall",
                     flagsOf({"PF_NEXT_ENABLED", "PF_CANCEL_ENABLED", "PF_BACK_SHOWN", "PF_BACK_ENABLED"}));
    page["text"] = {{"lang", Number("directoryText")}};
    page["params"] = {{{"lang", Number("directoryFrame")}}, {{"lang", Number("directoryBrowse")}},
                      {{"lang", Number("directoryBrowseTitle")}}, "INSTDIR"};
    page["pre"] = "header_directory";
    headers.push_back(HeaderText{"header_directory", "directoryTitle", "directorySubtitle"});
    pages.push_back(page);
  }
  {
    json page = Page("PAGE_INSTFILES", "installCaption", "buttonNext", 0);
    page["params"] = {{{"lang", Number("showDetails")}}, {{"lang", Number("installDone")}}};
    page["pre"] = "header_install";
    headers.push_back(HeaderText{"header_install", "installTitle", "installSubtitle"});
    pages.push_back(page);
  }
  {
    json page = Page("PAGE_COMPLETED", "finishCaption", "buttonFinish", json{"PF_NEXT_ENABLED"});
    page["pre"] = "header_finish";
    // With offers, leaving the completion page runs the "offers" code.
    if (offers) page["leave"] = "offers";
    headers.push_back(HeaderText{"header_finish", "finishTitle", "finishSubtitle"});
    pages.push_back(page);
  }
  return pages;
}

// The sections: the hidden first one, one per component (groups as
// written), the hidden last one. `recordOf` receives each component's
// record index once groups are flattened.
json InstallerSections(const Emitter &em, const std::vector<InstallFile> &files, std::vector<int> &recordOf) {
  const Product &p = em.p;
  json sections = json::array();
  // Every setup-type bit set: the hidden sections and required components are in all types.
  uint32_t allTypes = 0xFFFFFFFFu;
  sections.push_back({{"name", 0}, {"text", ""}, {"flags", {"SF_SELECTED"}}, {"setupTypes", allTypes}, {"code", "always"}});
  std::set<std::string> groupsDone;
  auto componentSection = [&](size_t i) {
    const Component &c = p.components[i];
    uint32_t mask = 0;
    // Bit t is set for each setup type t that lists component i. A component in types 0 and 2 gets
    // mask 5; being required overrides this with all types.
    for (size_t t = 0; t < p.setupTypes.size(); t++)
      for (int k : p.setupTypes[t].components)
        if (k == (int)i) mask |= 1u << t;
    json flags = json::array();
    if (c.selected) flags.push_back("SF_SELECTED");
    if (c.required) {
      flags.push_back("SF_READ_ONLY");
      mask = allTypes;
    }
    uint64_t bytes = 0;
    for (auto &f : files)
      if (p.files[f.entry].component == (int)i) bytes += f.size;
    // Sizes round up to whole kilobytes: 1 byte gives 1, 1024 gives 1, 1025 gives 2.
    return json{{"name", OperandJson(em.Shown(c.name))}, {"text", c.name.any}, {"flags", flags}, {"setupTypes", mask},
                {"code", "component_" + std::to_string(i)}, {"sizeKb", (bytes + 1023) / 1024}};
  };
  // A group is a start record, its members, an end record.
  recordOf.assign(p.components.size(), 0);
  // Record 0 is the hidden first section. A group uses one record to start and one to end. For A
  // ungrouped, then B and C in group G: A is 1, G's start is 2, B is 3, C is 4, G's end is 5.
  int record = 1;
  for (size_t i = 0; i < p.components.size(); i++) {
    const Component &c = p.components[i];
    if (c.group.empty()) {
      recordOf[i] = record++;
      sections.push_back(componentSection(i));
      continue;
    }
    // A group is written once, where its first member stands; later members were already placed
    // with it.
    if (!groupsDone.insert(c.group.any).second) continue;
    json members = json::array();
    record++;
    // The scan starts at the first member, so members keep their written order even when other
    // components stand between them.
    for (size_t j = i; j < p.components.size(); j++)
      if (p.components[j].group.any == c.group.any) {
        recordOf[j] = record++;
        members.push_back(componentSection(j));
      }
    record++;
    sections.push_back({{"name", OperandJson(em.Shown(c.group))}, {"text", c.group.any}, {"flags", {"SF_EXPANDED"}}, {"sections", members}});
  }
  sections.push_back({{"name", 0}, {"text", ""}, {"flags", {"SF_SELECTED"}}, {"setupTypes", allTypes}, {"code", "finish"}});
  return sections;
}

// The components page's description box follows the mouse (variable 0 holds
// the section index, -1 off the items); off the items, and when the page
// shows, it says how to see a description. False when no component has one.
bool DescribeComponents(Assembly &a, const Emitter &em, const std::vector<int> &recordOf) {
  const Product &p = em.p;
  bool described = false;
  for (auto &c : p.components) described = described || !c.description.empty();
  // Without a components page (fewer than two components) there is nothing to describe.
  if (!described || p.components.size() < 2) return false;
  // The V_WINDOW and V_LOCATION variables are reused here to hold the page and box handles.
  std::string page = "${" + std::to_string(V_WINDOW) + "}", box = "${" + std::to_string(V_LOCATION) + "}";
  auto findBox = [&] {
    // Finds the inner dialog (window class #32770) inside the main window, then its description
    // control.
    a.Emit(OP_FIND_WINDOW, {Var(V_WINDOW), Text("#32770"), Raw(0), Text("${MAIN_WINDOW}"), Text("0"), Int(0)});
    a.Emit(OP_GET_DLG_ITEM, {Var(V_LOCATION), Text(page), Int(IDC_DESCRIPTION)});
  };
  auto show = [&](const Operand &text) {
    a.Emit(OP_SEND_MESSAGE, {Var(V_PROBE), Text(box), Int(WM_SETTEXT_MESSAGE), Text("0"), text, Int(SEND_LPARAM_TEXT)});
  };
  // Run when the page shows: it puts the hint in the box and the componentsDescription text on its
  // frame.
  a.Define("describe_hint");
  findBox();
  show(Lang(Number("componentsHint")));
  a.Emit(OP_GET_DLG_ITEM, {Var(V_LOCATION), Text(page), Int(IDC_DESCRIPTION_FRAME)});
  show(Lang(Number("componentsDescription")));
  a.Emit(OP_RETURN, {});
  a.Define("describe");
  findBox();
  std::string done = a.NewLabel("described");
  for (size_t i = 0; i < p.components.size(); i++) {
    if (p.components[i].description.empty()) continue;
    std::string next = a.NewLabel("not_component");
    // Only equality falls through to this component's description; less or greater jumps to the
    // next test. The -1 given off the items matches no record and reaches the hint below.
    a.Emit(OP_INT_CMP, {Text("${0}"), Int(recordOf[i]), Int(0), Label(next), Label(next), Int(0)});
    show(em.Shown(p.components[i].description));
    a.Emit(OP_JUMP, {Label(done)});
    a.Define(next);
  }
  show(Lang(Number("componentsHint")));
  a.Define(done);
  a.Emit(OP_RETURN, {});
  return true;
}

// The programs offered on the completion page: asked Yes/No when Finish is
// clicked, started on Yes.
void Offers(Assembly &a, Emitter &em) {
  // Each offered program whose file exists is asked about. Yes jumps to start; any other answer
  // skips it.
  const Product &p = em.p;
  a.Define("offers");
  for (auto &r : p.run) {
    if (r.offer.empty()) continue;
    std::string skip = a.NewLabel("not_offered"), start = a.NewLabel("start");
    a.Emit(OP_IF_FILE_EXISTS, {Text(Inst(r.program)), Int(0), Label(skip)});
    a.Emit(OP_MESSAGE_BOX, {Int(kAskYesNo), em.Shown(r.offer), Int(ANSWER_YES), Label(start),
                            Int(0), Int(0)});
    a.Emit(OP_JUMP, {Label(skip)});
    a.Define(start);
    // This callback runs apart from the section code, so the folder last set is unknown and the
    // change must be emitted.
    em.outdir.clear();
    em.SetOutdir(a, Inst(Parent(r.program)));
    a.Emit(OP_EXEC, {Text(em.Command(r)), Var(V_EXIT), Int(r.wait ? 1 : 0)});
    a.Define(skip);
  }
  a.Emit(OP_RETURN, {});
}

// Emitted only for machine scope; the init callback sets the all-users flag before anything else
// runs.
void AllUsersContext(Assembly &a, json &d) {
  a.Define("init");
  a.Emit(OP_SET_FLAG, {Int(RF_ALL_USERS), Text("1")});
  a.Emit(OP_RETURN, {});
  d["callbacks"]["CB_INIT"] = "init";
}

// The uninstaller: confirmation, progress and completion pages; one section
// that removes every effect in the reverse order.
json Uninstaller(Emitter &em) {
  // The uninstaller has its own Assembly and language tables without the wizard's per-language
  // texts, so its string count stops at PAGE_STRING_END.
  const Product &p = em.p;
  const std::vector<Effect> &effects = em.effects;
  json u;
  u["encoding"] = p.encoding;
  u = Ui(p, u);
  u["languages"] = LanguageTables(p, true);
  u["languageStringCount"] = PAGE_STRING_END;
  Assembly b;
  json upages = json::array();
  {
    json page = Page("PAGE_UNINSTALL_CONFIRM", "confirmCaption", "buttonUninstall", json{"PF_NEXT_ENABLED", "PF_CANCEL_ENABLED"});
    page["text"] = {{"lang", Number("confirmText")}};
    page["params"] = {{{"lang", Number("confirmFolderLabel")}}, 0, 0, "INSTDIR"};
    page["pre"] = "header_confirm";
    upages.push_back(page);
    page = Page("PAGE_INSTFILES", "uninstallingCaption", "buttonNext", 0);
    page["params"] = {{{"lang", Number("showDetails")}}, {{"lang", Number("uninstallDone")}}};
    page["pre"] = "header_uninstalling";
    upages.push_back(page);
    page = Page("PAGE_COMPLETED", "uninstallFinishCaption", "buttonFinish", json{"PF_NEXT_ENABLED"});
    page["pre"] = "header_uninstalled";
    upages.push_back(page);
  }
  u["pages"] = upages;
  u["sections"] = json::array({{{"name", 0}, {"text", ""}, {"flags", {"SF_SELECTED"}}, {"code", "remove"}}});
  if (p.info.scope == SCOPE_MACHINE) AllUsersContext(b, u);
  em.Header(b, "header_confirm", "confirmTitle", "confirmSubtitle");
  em.Header(b, "header_uninstalling", "uninstallingTitle", "uninstallingSubtitle");
  em.Header(b, "header_uninstalled", "uninstallFinishTitle", "uninstallFinishSubtitle");
  b.Define("remove");
  // Nothing of the install directory may stay the working folder.
  b.Emit(OP_STR_COPY, {Var(VAR_OUTDIR_NUMBER), Text("${TEMP}"), Raw(0), Raw(0)});
  // Reverse order removes each effect before any effect made ahead of it.
  for (auto it = effects.rbegin(); it != effects.rend(); ++it) em.Remove(b, *it);
  b.Emit(OP_RETURN, {});
  u["code"] = b.code;
  return u;
}

}  // namespace

// The fits check runs over component names, descriptions and groups, then setup types, then
// offers. Every language of each text must fit the encoding, and per-language texts are gathered
// in that order, which fixes their string numbers.
json EmitProduct(const Product &p, const std::vector<InstallFile> &files, const std::vector<Effect> &effects) {
  Emitter em{p, files, effects, "", {}};
  auto fits = [&](const WizardText &t, const EntryRef &ref) {
    for (Language lang : p.languages) {
      std::string stored, error;
      if (!ToCodePage(t.In(lang), p.encoding, stored, error))
        FailAt(p, ref, "\"" + t.In(lang) + "\" does not fit the encoding " + p.encoding);
    }
    if (t.PerLanguage()) em.perLanguage.push_back(&t);
  };
  for (auto &c : p.components)
    for (const WizardText *t : {&c.name, &c.description, &c.group}) fits(*t, c.ref);
  for (auto &t : p.setupTypes) fits(t.name, t.ref);
  for (auto &r : p.run) fits(r.offer, r.ref);

  json d;
  d["encoding"] = p.encoding;
  d = Ui(p, d);
  d["installDirRegistry"] = {{"root", p.info.scope == SCOPE_MACHINE ? "HKLM" : "HKCU"}, {"key", UninstallKey(p)}, {"value", "InstallLocation"}};
  d["defaultInstallDir"] = std::string(p.info.programFiles ? "$<'&','&'>" : "$<28,28>") + "\\" + EscapeText(p.info.installPath);
  d["installDirSuffix"] = EscapeText(Base(p.info.installPath));
  d["languages"] = LanguageTables(p, false, em.perLanguage);
  // The count covers the built-in strings and the gathered per-language texts.
  d["languageStringCount"] = PAGE_STRING_END + (int)em.perLanguage.size();
  bool offers = false;
  for (auto &r : p.run) offers = offers || !r.offer.empty();
  std::vector<HeaderText> headers;
  d["pages"] = InstallerPages(p, headers, offers);
  std::vector<int> recordOf;
  d["sections"] = InstallerSections(em, files, recordOf);
  if (!p.setupTypes.empty()) {
    json types = json::object();
    for (size_t t = 0; t < p.setupTypes.size(); t++) types[std::to_string(t)] = OperandJson(em.Shown(p.setupTypes[t].name));
    types["32"] = {{"lang", Number("setupTypeCustom")}};
    d["setupTypes"] = types;
  }

  Assembly a;
  // Emitted first, so the init callback precedes the header callbacks in the code.
  if (p.info.scope == SCOPE_MACHINE) AllUsersContext(a, d);
  for (auto &h : headers) em.Header(a, h.label, h.title, h.subtitle);
  // The callback and the page's show hook are attached only when the describing code was emitted.
  if (DescribeComponents(a, em, recordOf)) {
    d["callbacks"]["CB_MOUSE_OVER_SECTION"] = "describe";
    for (auto &page : d["pages"])
      if (page["kind"] == "PAGE_COMPONENTS") page["show"] = "describe_hint";
  }
  // The first section lays down the install directory and the files of no
  // component; each component's section its files, then its other entries;
  // the last one the other entries of no component (after every file they
  // may name), then the programs to run.
  auto fileKind = [](const Effect &e) { return e.kind == Effect::INSTALL_DIR || e.kind == Effect::DIR || e.kind == Effect::FILE; };
  // Section -1 is "always" and takes only the install directory, folders and files of no
  // component. Each component section takes all its effects except programs to run.
  for (int section = -1; section < (int)p.components.size(); section++) {
    a.Define(section < 0 ? "always" : "component_" + std::to_string(section));
    // A section may run without the one before it (an unselected component), so OUTDIR must be set
    // again at each section start.
    em.outdir.clear();
    for (auto &e : effects)
      if (e.component == section && e.kind != Effect::RUN && (section >= 0 || fileKind(e))) em.Install(a, e);
    a.Emit(OP_RETURN, {});
  }
  a.Define("finish");
  em.outdir.clear();
  // Effects of no component that are not files come after every section's files. Then come all
  // programs to run, whatever their component, and Install skips each program whose file is
  // missing.
  for (auto &e : effects)
    if (e.component < 0 && !fileKind(e) && e.kind != Effect::RUN) em.Install(a, e);
  for (auto &e : effects)
    if (e.kind == Effect::RUN) em.Install(a, e);
  a.Emit(OP_RETURN, {});
  // The offers code follows the finish code under the label the completion page's leave callback
  // names.
  if (offers) Offers(a, em);
  d["code"] = a.code;
  // Built last, from the same Emitter, after the installer's code is complete.
  d["uninstaller"] = {{"payload", Uninstaller(em)}};
  return d;
}

}  // namespace satchel
