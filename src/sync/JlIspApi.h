#pragma once
// The C functions of the SMS vendor library JL_ISP that TillSync calls. Texts
// are GBK, numbers comma-separated; every function answers 0 on success or a
// negative code.
extern "C" {
using JL_HTTPLogin_t = int (*)(const char* host, int port, const char* user, const char* password,
                               const char* productId, long* handle);
using JL_SendMsgVoice_t = int (*)(long handle, const char* sourceNumber, const char* subNumber, const char* numbers,
                                  const char* text, const char* sendTime, const char* kind);
using JL_Logout_t = int (*)(long handle);
}

// The other functions the library exports; looked up, not called.
inline constexpr const char* kJlIspOtherFunctions[] = {"JL_HTTPProxyLogin", "JL_ModifyPassword", "JL_GetAccountInfo",
                                                       "JL_GetSendCount",   "JL_ReceiveSM",      "JL_GetOneSM",
                                                       "JL_GetAccountBalance"};
// The product identifier the gateway knows this program by.
inline constexpr const char* kJlIspProductId = "10230719";
