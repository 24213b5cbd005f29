/*
 * Holds the built-in message table of generated setups and helpers that convert between language
 * codes, indices and numeric language ids. Each record ties a name to a language string number and
 * to its English and Simplified Chinese texts. The name is what a description's "messages"
 * overrides and the message listing refer to. The zh-CN text sits at index 1 of text, the index
 * LanguageByCode gives. Runtime strings take their LS_ numbers, while page texts take
 * FIRST_PAGE_STRING plus offsets 0 through 52, each used once and all below PAGE_STRING_END. The
 * table ends with a record whose name is null, where every scan of it stops.
 */
#include "messages.h"

#include <cstring>

#include "../../format/numbers.h"

namespace satchel {

// Runtime strings keep their numbers (format/numbers.h); the generated pages'
// texts follow from FIRST_PAGE_STRING on. The uninstaller uses the same
// numbers, with uninstallCaption as its caption.
const Message kMessages[] = {
    {"brandingText", LS_MAIN_DIALOG_TEXT, {"Satchel installer", "Satchel 安装系统"}},
    {"caption", LS_CAPTION, {"{name} Setup", "{name} 安装"}},
    {"spaceAvailable", LS_SPACE_AVAILABLE, {"Space available: ", "可用空间: "}},
    {"spaceRequired", LS_SPACE_REQUIRED, {"Space required: ", "所需空间: "}},
    {"extractAborted", LS_EXTRACT_ABORTED, {"Aborted: ", "已中止: "}},
    {"copyFailed", LS_COPY_FAILED, {"Copying the files failed", "复制文件失败"}},
    {"copyTitle", LS_COPY_TITLE, {"Copying files", "正在复制文件"}},
    {"noFunction", LS_NO_FUNCTION, {"Function not found: ", "找不到函数: "}},
    {"noLibrary", LS_NO_LIBRARY, {"Cannot load the library: ", "无法加载库: "}},
    {"dirCreated", LS_DIR_CREATED, {"Create folder: ", "创建目录: "}},
    {"shortcutCreated", LS_SHORTCUT_CREATED, {"Create shortcut: ", "创建快捷方式: "}},
    {"uninstallerWritten", LS_UNINSTALLER_WRITTEN, {"Write the uninstaller: ", "写入卸载程序: "}},
    {"fileDeleted", LS_FILE_DELETED, {"Delete file: ", "删除文件: "}},
    {"deleteAtReboot", LS_DELETE_AT_REBOOT, {"Delete on reboot: ", "重启后删除: "}},
    {"shortcutFailed", LS_SHORTCUT_FAILED, {"Cannot create the shortcut: ", "无法创建快捷方式: "}},
    {"uninstallerFailed", LS_UNINSTALLER_FAILED, {"Cannot write the uninstaller: ", "无法写入卸载程序: "}},
    {"extractReadFailed", LS_EXTRACT_READ_FAILED,
     {"Reading the setup data failed; the setup may be damaged.", "数据读取失败，安装包可能已损坏。"}},
    {"shellExec", LS_SHELL_EXEC, {"Open: ", "打开: "}},
    {"exec", LS_EXEC, {"Run: ", "运行: "}},
    {"extracting", LS_EXTRACTING, {"Extract: ", "解压缩: "}},
    {"extractWriteFailed", LS_EXTRACT_WRITE_FAILED, {"Cannot write the file: ", "无法写入文件: "}},
    {"fatalScriptError", LS_FATAL_SCRIPT_ERROR, {"The setup's script is damaged.", "安装脚本已损坏。"}},
    {"noCom", LS_NO_COM, {"Cannot start COM: ", "无法初始化 COM: "}},
    {"outdirSet", LS_OUTDIR_SET, {"Output folder: ", "输出目录: "}},
    {"dirRemoved", LS_DIR_REMOVED, {"Remove folder: ", "删除目录: "}},
    {"renameAtReboot", LS_RENAME_AT_REBOOT, {"Rename on reboot: ", "重启后重命名: "}},
    {"renamed", LS_RENAMED, {"Rename: ", "重命名: "}},
    {"fileSkipped", LS_FILE_SKIPPED, {"Exists, skipped: ", "已存在，跳过: "}},
    {"copyLogMenu", LS_COPY_LOG_MENU, {"Copy details to the clipboard", "复制详细信息到剪贴板"}},
    {"sizeSuffix", LS_SIZE_SUFFIX, {"", ""}},
    {"sizeUnitKb", LS_SIZE_UNIT_KB, {"KB", "KB"}},
    {"sizeUnitMb", LS_SIZE_UNIT_MB, {"MB", "MB"}},
    {"sizeUnitGb", LS_SIZE_UNIT_GB, {"GB", "GB"}},

    {"buttonBack", FIRST_PAGE_STRING + 0, {"< &Back", "< 上一步(&B)"}},
    {"buttonNext", FIRST_PAGE_STRING + 1, {"&Next >", "下一步(&N) >"}},
    {"buttonCancel", FIRST_PAGE_STRING + 2, {"Cancel", "取消"}},
    {"buttonInstall", FIRST_PAGE_STRING + 3, {"&Install", "安装(&I)"}},
    {"buttonFinish", FIRST_PAGE_STRING + 4, {"&Finish", "完成(&F)"}},
    {"buttonUninstall", FIRST_PAGE_STRING + 5, {"&Uninstall", "卸载(&U)"}},
    {"buttonClose", FIRST_PAGE_STRING + 6, {"&Close", "关闭(&C)"}},

    {"licenseCaption", FIRST_PAGE_STRING + 7, {": License Agreement", ": 许可协议"}},
    {"licenseTitle", FIRST_PAGE_STRING + 8, {"License Agreement", "许可协议"}},
    {"licenseSubtitle", FIRST_PAGE_STRING + 9,
     {"Please review the license terms before installing {name}.", "安装 {name} 之前，请阅读许可协议。"}},
    {"licenseText", FIRST_PAGE_STRING + 10,
     {"If you accept the terms of the agreement, tick the box below.", "如果接受协议中的条款，请勾选下方的复选框。"}},
    {"licenseAccept", FIRST_PAGE_STRING + 11,
     {"I &accept the terms of the License Agreement", "我接受许可协议中的条款(&A)"}},

    {"componentsCaption", FIRST_PAGE_STRING + 12, {": Choose Components", ": 选择组件"}},
    {"componentsTitle", FIRST_PAGE_STRING + 13, {"Choose Components", "选择组件"}},
    {"componentsSubtitle", FIRST_PAGE_STRING + 14,
     {"Choose which features of {name} you want to install.", "选择要安装的 {name} 功能。"}},
    {"componentsText", FIRST_PAGE_STRING + 15,
     {"Tick the components you want to install and untick those you do not want.",
      "勾选要安装的组件，取消勾选不需要的组件。"}},
    {"componentsTypeLabel", FIRST_PAGE_STRING + 16, {"Select the type of install:", "选择安装类型:"}},
    {"componentsTreeLabel", FIRST_PAGE_STRING + 17,
     {"Or, select the optional components you wish to install:", "或者，勾选要安装的组件:"}},
    {"componentsTreeOnlyLabel", FIRST_PAGE_STRING + 18, {"Select components to install:", "选择要安装的组件:"}},
    {"componentsDescription", FIRST_PAGE_STRING + 52, {"Description", "描述"}},
    {"componentsHint", FIRST_PAGE_STRING + 51,
     {"Position the mouse over a component to see its description.", "将鼠标移到组件上可查看其描述。"}},
    {"setupTypeCustom", FIRST_PAGE_STRING + 19, {"Custom", "自定义"}},

    {"directoryCaption", FIRST_PAGE_STRING + 20, {": Installation Folder", ": 安装位置"}},
    {"directoryTitle", FIRST_PAGE_STRING + 21, {"Choose Install Location", "选择安装位置"}},
    {"directorySubtitle", FIRST_PAGE_STRING + 22,
     {"Choose the folder in which to install {name}.", "选择 {name} 的安装文件夹。"}},
    {"directoryText", FIRST_PAGE_STRING + 23,
     {"Setup will install {name} in the following folder. To install in a different folder, click Browse and "
      "select another folder. Click Install to start the installation.",
      "安装程序将把 {name} 安装到下列文件夹。要安装到其他文件夹，请单击“浏览”并选择其他文件夹。单击“安装”开始安装。"}},
    {"directoryFrame", FIRST_PAGE_STRING + 24, {"Destination Folder", "目标文件夹"}},
    {"directoryBrowse", FIRST_PAGE_STRING + 25, {"B&rowse...", "浏览(&R)..."}},
    {"directoryBrowseTitle", FIRST_PAGE_STRING + 26,
     {"Select the folder to install {name} in:", "选择 {name} 的安装文件夹:"}},

    {"installCaption", FIRST_PAGE_STRING + 27, {": Installing", ": 正在安装"}},
    {"installTitle", FIRST_PAGE_STRING + 28, {"Installing", "正在安装"}},
    {"installSubtitle", FIRST_PAGE_STRING + 29,
     {"Please wait while {name} is being installed.", "{name} 正在安装，请稍候。"}},
    {"showDetails", FIRST_PAGE_STRING + 30, {"Show &details", "显示细节(&D)"}},
    {"installDone", FIRST_PAGE_STRING + 31, {"Completed", "安装完成"}},

    {"finishCaption", FIRST_PAGE_STRING + 32, {": Completed", ": 完成"}},
    {"finishTitle", FIRST_PAGE_STRING + 33, {"Installation Complete", "安装完成"}},
    {"finishSubtitle", FIRST_PAGE_STRING + 34,
     {"{name} has been installed on your computer. Click Finish to close Setup.",
      "{name} 已安装到您的计算机。单击“完成”关闭安装程序。"}},
    {"runOfferTitle", FIRST_PAGE_STRING + 35, {"{name} Setup", "{name} 安装"}},
    {"fileWriteFailed", FIRST_PAGE_STRING + 36, {"Cannot write the file:", "无法写入文件:"}},
    {"fileWriteHint", FIRST_PAGE_STRING + 50,
     {"Close the programs using it, then click Retry; Ignore skips this file.",
      "请关闭正在使用它的程序后单击“重试”；单击“忽略”跳过此文件。"}},

    {"uninstallCaption", FIRST_PAGE_STRING + 37, {"{name} Uninstall", "{name} 卸载"}},
    {"confirmCaption", FIRST_PAGE_STRING + 38, {": Confirmation", ": 确认"}},
    {"confirmTitle", FIRST_PAGE_STRING + 39, {"Uninstall {name}", "卸载 {name}"}},
    {"confirmSubtitle", FIRST_PAGE_STRING + 40, {"Remove {name} from your computer.", "从您的计算机中删除 {name}。"}},
    {"confirmText", FIRST_PAGE_STRING + 41,
     {"{name} will be uninstalled from the following folder. Click Uninstall to start the uninstallation.",
      "将从以下文件夹卸载 {name}。单击“卸载”开始卸载。"}},
    {"confirmFolderLabel", FIRST_PAGE_STRING + 42, {"Uninstalling from:", "卸载目录:"}},
    {"uninstallingCaption", FIRST_PAGE_STRING + 43, {": Uninstalling", ": 正在卸载"}},
    {"uninstallingTitle", FIRST_PAGE_STRING + 44, {"Uninstalling", "正在卸载"}},
    {"uninstallingSubtitle", FIRST_PAGE_STRING + 45,
     {"Please wait while {name} is being uninstalled.", "{name} 正在卸载，请稍候。"}},
    {"uninstallDone", FIRST_PAGE_STRING + 46, {"Completed", "卸载完成"}},
    {"uninstallFinishCaption", FIRST_PAGE_STRING + 47, {": Completed", ": 完成"}},
    {"uninstallFinishTitle", FIRST_PAGE_STRING + 48, {"Uninstallation Complete", "卸载完成"}},
    {"uninstallFinishSubtitle", FIRST_PAGE_STRING + 49,
     {"{name} has been removed from your computer.", "{name} 已从您的计算机中删除。"}},
    {nullptr, 0, {nullptr, nullptr}},
};

// Looks a message up by its exact, case-sensitive name with a linear scan over kMessages. The
// description reader calls it to accept or refuse each name in a "messages" table, and a null
// result there becomes an "unknown message name" error.
const Message *FindMessage(const std::string &name) {
  // The loop condition tests the name pointer, so it depends on the terminating null-name record;
  // the first record whose name matches is returned.
  for (const Message *m = kMessages; m->name; m++)
    if (name == m->name) return m;
  // Reached at the sentinel, e.g. for "Caption", since "caption" only matches in that exact case.
  return nullptr;
}

// Maps a description's language code to the index used for Message::text and for the Language
// enum: 0 for English, 1 for Simplified Chinese.
int LanguageByCode(const std::string &code) {
  // Matching is exact, so "EN" or "zh-cn" fall through to -1.
  if (code == "en") return 0;
  if (code == "zh-CN") return 1;
  // -1 marks an unknown code; the description reader refuses it before the value is ever used as
  // an index or cast to Language.
  return -1;
}

// Inverse of LanguageByCode for 0 and 1; the test is only against 0, so every other value, -1
// included, gives "zh-CN".
const char *LanguageCode(int language) { return language == 0 ? "en" : "zh-CN"; }

// Gives the numeric language id for an index, 1033 for English and 2052 for Simplified Chinese; as
// in LanguageCode, any value other than 0 takes the Chinese id.
int LanguageId(int language) { return language == 0 ? 1033 : 2052; }

}  // namespace satchel
