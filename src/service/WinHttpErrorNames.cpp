/*
 * Turns a WinHTTP error number into its name by binary search in a constant table. The search is
 * correct only while the table is sorted by number, which is checked when the program is compiled,
 * so a new entry has to go in at its place in the order.
 */
#include "WinHttpClient.h"

#include <algorithm>
#include <array>

namespace {
// TmyWinHttpErr: WinHTTP error numbers and their names, sorted by number; each name ends in one blank.
struct TmyWinHttpErr {
    int Code;
    const char *Name;
};

constexpr std::array<TmyWinHttpErr, 39> WinHttpErrors{{
    {12002, "WINHTTP_TIMEOUT "},
    {12004, "WINHTTP_INTERNAL_ERROR "},
    {12005, "WINHTTP_INVALID_URL "},
    {12006, "WINHTTP_UNRECOGNIZED_SCHEME "},
    {12007, "WINHTTP_NAME_NOT_RESOLVED "},
    {12009, "WINHTTP_INVALID_OPTION "},
    {12011, "WINHTTP_OPTION_NOT_SETTABLE "},
    {12012, "WINHTTP_SHUTDOWN "},
    {12015, "WINHTTP_LOGIN_FAILURE "},
    {12017, "WINHTTP_OPERATION_CANCELLED "},
    {12018, "WINHTTP_INCORRECT_HANDLE_TYPE "},
    {12019, "WINHTTP_INCORRECT_HANDLE_STATE "},
    {12029, "WINHTTP_CANNOT_CONNECT "},
    {12030, "WINHTTP_CONNECTION_ERROR "},
    {12032, "WINHTTP_RESEND_REQUEST "},
    {12037, "WINHTTP_SECURE_CERT_DATE_INVALID "},
    {12038, "WINHTTP_SECURE_CERT_CN_INVALID "},
    {12044, "WINHTTP_CLIENT_AUTH_CERT_NEEDED "},
    {12045, "WINHTTP_SECURE_INVALID_CA "},
    {12057, "WINHTTP_SECURE_CERT_REV_FAILED "},
    {12100, "WINHTTP_CANNOT_CALL_BEFORE_OPEN "},
    {12101, "WINHTTP_CANNOT_CALL_BEFORE_SEND "},
    {12102, "WINHTTP_CANNOT_CALL_AFTER_SEND "},
    {12103, "WINHTTP_CANNOT_CALL_AFTER_OPEN "},
    {12150, "WINHTTP_HEADER_NOT_FOUND "},
    {12152, "WINHTTP_INVALID_SERVER_RESPONSE "},
    {12156, "WINHTTP_REDIRECT_FAILED "},
    {12157, "WINHTTP_SECURE_CHANNEL_ERROR "},
    {12166, "WINHTTP_BAD_AUTO_PROXY_SCRIPT "},
    {12167, "WINHTTP_UNABLE_TO_DOWNLOAD_SCRIPT "},
    {12169, "WINHTTP_SECURE_INVALID_CERT "},
    {12170, "WINHTTP_SECURE_CERT_REVOKED "},
    {12175, "WINHTTP_SECURE_FAILURE "},
    {12178, "WINHTTP_AUTO_PROXY_SERVICE_ERROR "},
    {12179, "WINHTTP_SECURE_CERT_WRONG_USAGE "},
    {12180, "WINHTTP_AUTODETECTION_FAILED "},
    {12181, "WINHTTP_HEADER_COUNT_EXCEEDED "},
    {12182, "WINHTTP_HEADER_SIZE_OVERFLOW "},
    {12183, "WINHTTP_CHUNKED_ENCODING_HEADER_SIZE_OVERFLOW "},
}};

// An entry out of order stops the build here. Equal neighbours would pass the check, and the
// search would then return whichever of them it meets first.
static_assert(std::is_sorted(WinHttpErrors.begin(), WinHttpErrors.end(),
                             [](const TmyWinHttpErr &a, const TmyWinHttpErr &b) { return a.Code < b.Code; }),
              "binary search needs the table sorted by code");
} // namespace

// Each round halves the range from low to high. For 12029 it starts at 0 to 38 and looks at index
// 19 (12057, too high), 9 (12017, too low), 14 (12032, too high), 11 (12019, too low) and then 12,
// which matches. For a number the table lacks, such as 12003, low passes high and the result is
// empty.
QString KxWinHTTP::ErrorName(int code)
{
    int low = 0;
    int high = int(WinHttpErrors.size()) - 1;
    while (low <= high) {
        const int middle = (low + high) / 2;
        const int found = WinHttpErrors[size_t(middle)].Code;
        if (found == code)
            return QString::fromLatin1(WinHttpErrors[size_t(middle)].Name);
        if (found < code)
            low = middle + 1;
        else
            high = middle - 1;
    }
    return {};
}
