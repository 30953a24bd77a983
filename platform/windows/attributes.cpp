// Attributes of a replaced file on Windows: a read-only target is refused;
// otherwise the new file keeps the old one's hidden, system and
// not-indexed attributes, its creation time and its access control list
// (left to Wine under Wine, whose lists only mirror Unix permission bits).
// Owners are left alone: giving a file away takes a privilege.
#include "platform/windows/internal.hpp"  // windows.h, before aclapi.h

#include <aclapi.h>

#include <cerrno>

#include "platform/os.hpp"

using namespace windows_os;

namespace {

// What a replaced file keeps of its old attributes.  Read-only is not
// among them: such a target is refused (see os_take_over_attributes), and
// the archive bit is set because the content is new.
constexpr DWORD kept_attributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Under Wine a file's access control list is made up from its Unix
// permission bits, and setting one writes back bits that the list cannot
// express: every file would end up rwxrwxr-x.  Wine gives a new file what
// a plain create gives it, so there the list is left to Wine.
bool access_lists_are_made_up() {
    static const bool made_up =
        GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    return made_up;
}

// Gives `file` the discretionary access control list of `target`.  An
// inherited list is set as inherited, so that the folder, which is the
// same for both, supplies its entries again.  A file system without such
// lists is left alone.
bool take_over_access_list(HANDLE target, HANDLE file) {
    if (access_lists_are_made_up()) return true;
    PACL list = nullptr;
    PSECURITY_DESCRIPTOR security = nullptr;
    const DWORD got = GetSecurityInfo(target, SE_FILE_OBJECT,
                                      DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                      &list, nullptr, &security);
    if (got == ERROR_NOT_SUPPORTED || got == ERROR_INVALID_FUNCTION) return true;
    if (got != ERROR_SUCCESS) {
        errno = errno_from(got);
        return false;
    }
    DWORD set = ERROR_SUCCESS;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    if (list != nullptr &&
        GetSecurityDescriptorControl(security, &control, &revision)) {
        const SECURITY_INFORMATION which =
            DACL_SECURITY_INFORMATION |
            (control & SE_DACL_PROTECTED ? PROTECTED_DACL_SECURITY_INFORMATION
                                         : UNPROTECTED_DACL_SECURITY_INFORMATION);
        set = SetSecurityInfo(file, SE_FILE_OBJECT, which, nullptr, nullptr, list,
                              nullptr);
    }
    LocalFree(security);
    if (set == ERROR_SUCCESS || set == ERROR_NOT_SUPPORTED) return true;
    errno = errno_from(set);
    return false;
}

}  // namespace

// A read-only target is refused, as the system's own copy refuses it: the
// attribute asks that the file not be changed, and Windows will not rename
// over it.  Otherwise the file keeps its hidden, system and not-indexed
// attributes, its creation time and its access control list.  Owners are
// left alone: giving a file away takes a privilege.
bool os_take_over_attributes(const std::string& target, const std::string&,
                             int descriptor) {
    HANDLE old = CreateFileW(widen(target).c_str(), FILE_READ_ATTRIBUTES | READ_CONTROL,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, 0, nullptr);
    if (old == INVALID_HANDLE_VALUE) {
        errno = errno_from_last_error();
        return false;
    }
    FILE_BASIC_INFO basic{};
    bool taken = GetFileInformationByHandleEx(old, FileBasicInfo, &basic, sizeof basic);
    if (!taken) {
        errno = errno_from_last_error();
    } else if (basic.FileAttributes & FILE_ATTRIBUTE_READONLY) {
        errno = EACCES;
        taken = false;
    }
    const HANDLE file = handle_of(descriptor);
    if (taken) taken = take_over_access_list(old, file);
    CloseHandle(old);
    if (!taken) return false;

    FILE_BASIC_INFO kept{};  // times left at zero are not changed
    kept.CreationTime = basic.CreationTime;
    kept.FileAttributes =
        (basic.FileAttributes & kept_attributes) | FILE_ATTRIBUTE_ARCHIVE;
    if (SetFileInformationByHandle(file, FileBasicInfo, &kept, sizeof kept))
        return true;
    errno = errno_from_last_error();
    return false;
}
