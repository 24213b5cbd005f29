/*
 * Turns a product and its expanded files into an ordered list of effects, checking what needs the
 * whole product at once. The effects come in fixed groups: the install folder, files with the
 * folders they need, shortcuts, registry keys and values, INI keys, then programs to run. Effects
 * point into files and into the product's entry lists rather than copying them, so both must
 * outlive the effects and stay unresized. ProductToLowLevel runs the stages in order: read,
 * expand, make sources absolute, lower, emit.
 */
#include "lower.h"

#include <filesystem>
#include <map>
#include <set>

#include "lowering_names.h"

namespace satchel {

using namespace lowering;

std::vector<Effect> LowerProduct(const Product &p, const std::vector<InstallFile> &files) {
  std::vector<Effect> out;
  std::map<std::string, const InstallFile *> installed;  // lower-case dest -> file
  // Keys are lower-cased because Windows paths ignore case; ExpandFiles already refused two files
  // with one lower-case destination, so no file replaces another here.
  for (auto &f : files) installed[Lower(f.dest)] = &f;
  auto mustBeInstalled = [&](const std::string &rel, const EntryRef &ref, const char *what) {
    if (!installed.count(Lower(rel)))
      FailAt(p, ref, std::string(what) + " \"" + rel + "\" is nothing the setup installs; expected a file listed by \"files\"");
  };
  if (!p.info.icon.empty()) mustBeInstalled(p.info.icon, p.info.iconRef, "the icon");
  // The setup writes uninstall.exe at the top of the install folder, so a file with that
  // destination fails, blaming the entry that produced it.
  if (installed.count(kUninstaller))
    FailAt(p, p.files[installed[kUninstaller]->entry].ref,
           "writes \"uninstall.exe\", which the setup writes itself; expected another name");

  out.push_back(MakeEffect(Effect::INSTALL_DIR));
  // Folders: each the first time a component needs it, parents first.
  std::set<std::pair<int, std::string>> made;
  for (auto &f : files) {
    int component = p.files[f.entry].component;
    std::vector<std::string> chain;
    // Each parent goes to the front, so "a\\b\\c.txt" gives {"a", "a\\b"}, parents first.
    for (std::string d = Parent(f.dest); !d.empty(); d = Parent(d)) chain.insert(chain.begin(), d);
    for (auto &d : chain)
      if (made.insert({component, Lower(d)}).second) {
        Effect e = MakeEffect(Effect::DIR);
        e.component = component;
        e.path = d;
        out.push_back(e);
      }
    Effect e = MakeEffect(Effect::FILE);
    e.component = component;
    e.file = &f;
    out.push_back(e);
  }
  std::map<std::string, const ShortcutEntry *> links;
  std::set<int> linkDirMade;
  for (auto &s : p.shortcuts) {
    mustBeInstalled(s.target, s.ref, "the target");
    if (s.hasIcon) mustBeInstalled(s.icon, s.ref, "the icon");
    std::string path = LinkPath(p, s);
    auto [it, fresh] = links.emplace(Lower(path), &s);
    if (!fresh) FailAt(p, s.ref, "writes the same shortcut as " + it->second->ref.entry + "; expected each target written by one entry");
    // Only Start Menu shortcuts need the folder: one LINK_DIR per component, placed before that
    // component's first such shortcut.
    if (s.location == SHORTCUT_START_MENU && linkDirMade.insert(s.component).second) {
      Effect d = MakeEffect(Effect::LINK_DIR);
      d.component = s.component;
      d.path = StartMenuDir(p);
      out.push_back(d);
    }
    Effect e = MakeEffect(Effect::LINK);
    e.component = s.component;
    e.path = path;
    e.link = &s;
    out.push_back(e);
  }
  std::map<std::string, const RegistryEntry *> values;
  std::set<std::pair<int, std::string>> keys;
  for (auto &r : p.registry) {
    uint32_t root = RootOf(p, r.root);
    // Root, key and value name are joined lower-cased, so two entries differing only in case
    // clash.
    std::string id = std::to_string(root) + ":" + Lower(r.key) + "\\\\" + Lower(r.name);
    auto [it, fresh] = values.emplace(id, &r);
    if (!fresh) FailAt(p, r.ref, "writes the same value as " + it->second->ref.entry + "; expected each target written by one entry");
    if (Lower(r.key) == Lower(UninstallKey(p)) && root == ScopeRoot(p))
      FailAt(p, r.ref, "writes into the uninstall entry, which the setup writes itself; expected another key");
    // A REG_KEY effect precedes the first value each component writes under a key.
    if (keys.insert({r.component, std::to_string(root) + ":" + Lower(r.key)}).second) {
      Effect k = MakeEffect(Effect::REG_KEY);
      k.component = r.component;
      k.root = root;
      k.key = r.key;
      out.push_back(k);
    }
    Effect e = MakeEffect(Effect::REG_VALUE);
    e.component = r.component;
    e.root = root;
    e.reg = &r;
    out.push_back(e);
  }
  std::map<std::string, const IniEntry *> iniKeys;
  for (auto &i : p.ini) {
    auto [it, fresh] = iniKeys.emplace(Lower(i.file) + "|" + Lower(i.section) + "|" + Lower(i.key), &i);
    if (!fresh) FailAt(p, i.ref, "writes the same key as " + it->second->ref.entry + "; expected each target written by one entry");
    // An INI file that is itself installed already got its folders in the file loop; otherwise its
    // parents are made here, sharing made so no folder is created twice within a component.
    if (installed.count(Lower(i.file)) == 0)
      for (std::string d = Parent(i.file); !d.empty(); d = Parent(d))
        if (made.insert({i.component, Lower(d)}).second) {
          Effect e = MakeEffect(Effect::DIR);
          e.component = i.component;
          e.path = d;
          out.push_back(e);
        }
    Effect e = MakeEffect(Effect::INI);
    e.component = i.component;
    e.ini = &i;
    out.push_back(e);
  }
  for (auto &r : p.run) {
    mustBeInstalled(r.program, r.ref, "the program");
    Effect e = MakeEffect(Effect::RUN);
    e.component = r.component;
    e.run = &r;
    out.push_back(e);
  }
  return out;
}

nlohmann::json ProductToLowLevel(const JsonValue &root, const std::string &file, const std::string &baseDir) {
  Product p = ReadProduct(root, file, baseDir);
  std::vector<InstallFile> files = ExpandFiles(p);
  // Sources are made absolute before LowerProduct takes pointers into files; after that the vector
  // must not be resized.
  for (auto &f : files) f.source = std::filesystem::absolute(f.source).lexically_normal().string();
  std::vector<Effect> effects = LowerProduct(p, files);
  return EmitProduct(p, files, effects);
}

}  // namespace satchel
