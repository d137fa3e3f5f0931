// A stand-in for the SMS vendor library JL_ISP with the same C functions, for
// tests and the demo. It sends nothing: each accepted message is appended to
// the outbox file named by JL_ISP_OUTBOX as one line "numbers<TAB>text" (GBK),
// after the login line "LOGIN<TAB>host<TAB>port<TAB>user<TAB>product".
// JL_ISP_LOGIN_ANSWER and JL_ISP_SEND_ANSWER set the codes its login and send
// answer (0 when unset); without an outbox the send answers -11 (连接失败).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

int AnswerFrom(const char* variable)
{
    const char* v = std::getenv(variable);
    return v && *v ? std::atoi(v) : 0;
}

bool Append(const char* a, const char* b, const char* c = nullptr, const char* d = nullptr, const char* e = nullptr)
{
    const char* path = std::getenv("JL_ISP_OUTBOX");
    if (!path || !*path)
        return false;
    std::FILE* f = std::fopen(path, "ab");
    if (!f)
        return false;
    std::fprintf(f, "%s\t%s", a, b);
    for (const char* more : {c, d, e})
        if (more)
            std::fprintf(f, "\t%s", more);
    std::fputc('\n', f);
    return std::fclose(f) == 0;
}

long nextHandle = 1000;
long openHandle = 0;

} // namespace

extern "C" {

__attribute__((visibility("default"))) int JL_HTTPLogin(const char* host, int port, const char* user,
                                                        const char* password, const char* productId, long* handle)
{
    if (!host || !user || !password || !productId || !handle)
        return -19;
    const int answer = AnswerFrom("JL_ISP_LOGIN_ANSWER");
    if (answer != 0)
        return answer;
    char portText[16];
    std::snprintf(portText, sizeof portText, "%d", port);
    if (!Append("LOGIN", host, portText, user, productId))
        return -11;
    openHandle = *handle = ++nextHandle;
    return 0;
}

__attribute__((visibility("default"))) int JL_HTTPProxyLogin(const char*, int, const char*, const char*, const char*,
                                                             const char*, int, const char*, const char*, long*)
{
    return -18;
}

__attribute__((visibility("default"))) int JL_Logout(long handle)
{
    if (handle != openHandle)
        return -12;
    openHandle = 0;
    return Append("LOGOUT", "") ? 0 : -11;
}

__attribute__((visibility("default"))) int JL_ModifyPassword(long, const char*, const char*) { return -18; }

__attribute__((visibility("default"))) int JL_SendMsgVoice(long handle, const char*, const char*, const char* numbers,
                                                           const char* text, const char*, const char*)
{
    if (handle == 0 || handle != openHandle)
        return -12;
    if (!numbers || !*numbers)
        return -9;
    if (!text || !*text)
        return -10;
    const int answer = AnswerFrom("JL_ISP_SEND_ANSWER");
    if (answer != 0)
        return answer;
    return Append(numbers, text) ? 0 : -11;
}

__attribute__((visibility("default"))) int JL_GetAccountInfo(long, char*, int) { return -18; }
__attribute__((visibility("default"))) int JL_GetSendCount(long, int*) { return -18; }
__attribute__((visibility("default"))) int JL_ReceiveSM(long, char*, int) { return -18; }
__attribute__((visibility("default"))) int JL_GetOneSM(long, char*, int) { return -18; }
__attribute__((visibility("default"))) int JL_GetAccountBalance(long, double*) { return -18; }

} // extern "C"
