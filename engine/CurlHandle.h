#pragma once
// Owners of libcurl's handles and texts. Each is released by its library call when
// its owner ends, also when an error that a callback raised unwinds past it.

#include <memory>
#include <string>
#include <string_view>

#include <curl/curl.h>

struct CurlEasyCleanup
{
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
// An easy handle; null when libcurl could not make one.
using CurlHandle = std::unique_ptr<CURL, CurlEasyCleanup>;

inline CurlHandle makeCurlHandle()
{
    return CurlHandle(curl_easy_init());
}

struct CurlFree
{
    void operator()(char* text) const { curl_free(text); }
};
// A text that libcurl allocated (curl_easy_escape, curl_easy_unescape).
using CurlText = std::unique_ptr<char, CurlFree>;

// `bytes` percent-encoded by libcurl (every byte but A-Z a-z 0-9 - . _ ~); empty
// when libcurl cannot.
inline std::string curlEscape(CURL* handle, std::string_view bytes)
{
    const CurlText escaped(curl_easy_escape(handle, bytes.data(), static_cast<int>(bytes.size())));
    return escaped ? std::string(escaped.get()) : std::string();
}

// Owns an easy handle and publishes it under a process-wide name while it holds
// one, so that the name never outlives the handle.
class PublishedCurlHandle
{
public:
    explicit PublishedCurlHandle(CURL*& name) : name_(name) { }
    ~PublishedCurlHandle() { reset(); }
    PublishedCurlHandle(const PublishedCurlHandle&) = delete;
    PublishedCurlHandle& operator=(const PublishedCurlHandle&) = delete;

    // Releases the handle held so far and makes a new one; false when libcurl
    // could not (the name is then null).
    bool open()
    {
        reset();
        owned_ = makeCurlHandle();
        name_ = owned_.get();
        return owned_ != nullptr;
    }
    // Releases the handle. The name is cleared only while it names this handle:
    // an owner that ends beside another one's run leaves that run's handle named.
    void reset()
    {
        if (name_ == owned_.get())
            name_ = nullptr;
        owned_.reset();
    }

private:
    CURL*& name_;
    CurlHandle owned_;
};
