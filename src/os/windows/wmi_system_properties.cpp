#include "os/windows/wmi_system_properties.hpp"

#include <windows.h>
// The COM and management headers need the types of windows.h.
#include <objbase.h>
#include <oleauto.h>
#include <wbemidl.h>

#include <algorithm>
#include <array>
#include <cstdint>

namespace raid::os::windows {

namespace {

// The administrative locator of Windows Management Instrumentation.
constexpr CLSID kAdministrativeLocator = {
    0xCB8555CC, 0x9128, 0x11D1, {0xAD, 0x9B, 0x00, 0xC0, 0x4F, 0xD8, 0xFD, 0xFF}};
constexpr DWORD kLocatorContext = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER;
static_assert(kLocatorContext == 5);
constexpr wchar_t kNamespace[] = L"root\\cimv2";
constexpr wchar_t kQueryLanguage[] = L"WQL";
constexpr std::wstring_view kQueryPrefix = L"Select * from ";
constexpr long kQueryFlags = WBEM_FLAG_RETURN_IMMEDIATELY;  // semisynchronous: Next pulls
static_assert(kQueryFlags == 0x10);
// The property names GetNames lists: the whole origin field of the condition flags.
constexpr long kGetNamesFlags = WBEM_MASK_CONDITION_ORIGIN;
static_assert(kGetNamesFlags == 0x70);
constexpr std::wstring_view kElementSeparator = L", ";

// The element types an array value may have, with the size a safe array stores each in.
struct ElementType {
    VARTYPE type;
    UINT size;
};
constexpr std::array<ElementType, 12> kArrayElementTypes = {{
    {VT_BSTR, sizeof(BSTR)},
    {VT_BOOL, sizeof(VARIANT_BOOL)},
    {VT_I1, 1},
    {VT_UI1, 1},
    {VT_I2, 2},
    {VT_UI2, 2},
    {VT_I4, 4},
    {VT_UI4, 4},
    {VT_INT, 4},
    {VT_UINT, 4},
    {VT_I8, 8},
    {VT_UI8, 8},
}};

// A COM interface pointer, released when it goes out of scope.
template <typename Interface>
class ComRef {
  public:
    ComRef() = default;
    ~ComRef() { Reset(); }
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;

    Interface* get() const { return pointer_; }
    Interface* operator->() const { return pointer_; }
    // Where a call that hands out a new reference stores it.
    Interface** out() {
        Reset();
        return &pointer_;
    }
    void Reset() {
        if (pointer_ != nullptr) {
            pointer_->Release();
            pointer_ = nullptr;
        }
    }

  private:
    Interface* pointer_ = nullptr;
};

// A BSTR, freed when it goes out of scope.
class ScopedBstr {
  public:
    explicit ScopedBstr(BSTR text = nullptr) : text_(text) {}
    explicit ScopedBstr(const std::wstring& text) : text_(SysAllocString(text.c_str())) {}
    ~ScopedBstr() { SysFreeString(text_); }
    ScopedBstr(const ScopedBstr&) = delete;
    ScopedBstr& operator=(const ScopedBstr&) = delete;

    BSTR get() const { return text_; }
    bool ok() const { return text_ != nullptr; }

  private:
    BSTR text_;
};

// A VARIANT, cleared when it goes out of scope.
class ScopedVariant {
  public:
    ScopedVariant() { VariantInit(&value_); }
    ~ScopedVariant() { VariantClear(&value_); }
    ScopedVariant(const ScopedVariant&) = delete;
    ScopedVariant& operator=(const ScopedVariant&) = delete;

    VARIANT* get() { return &value_; }

  private:
    VARIANT value_;
};

// A safe array, destroyed when it goes out of scope.
class ScopedSafeArray {
  public:
    ScopedSafeArray() = default;
    ~ScopedSafeArray() {
        if (array_ != nullptr) {
            SafeArrayDestroy(array_);
        }
    }
    ScopedSafeArray(const ScopedSafeArray&) = delete;
    ScopedSafeArray& operator=(const ScopedSafeArray&) = delete;

    SAFEARRAY* get() const { return array_; }
    SAFEARRAY** out() { return &array_; }

  private:
    SAFEARRAY* array_ = nullptr;
};

std::wstring Widen(std::string_view text) {
    if (text.empty()) {
        return {};
    }
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(std::max(length, 0)), L'\0');
    if (length > 0) {
        MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
    }
    return wide;
}

std::string Narrow(std::wstring_view text) {
    if (text.empty()) {
        return {};
    }
    const int size = static_cast<int>(text.size());
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(std::max(length, 0)), '\0');
    if (length > 0) {
        WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), length, nullptr, nullptr);
    }
    return narrow;
}

std::wstring BstrText(BSTR text) {
    return text != nullptr ? std::wstring(text, SysStringLen(text)) : std::wstring();
}

// Management class names are identifiers; anything else would change the query.
bool IsPlainIdentifier(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '_';
    });
}

// The text of a single value: strings as they are, numbers in decimal, booleans as "True" or
// "False". Null, empty and values without a text form give empty text.
std::wstring ScalarText(VARIANT& value) {
    if (V_VT(&value) == VT_BSTR) {
        return BstrText(V_BSTR(&value));
    }
    if (V_VT(&value) == VT_EMPTY || V_VT(&value) == VT_NULL) {
        return {};
    }
    ScopedVariant text;
    if (FAILED(VariantChangeType(text.get(), &value, VARIANT_ALPHABOOL, VT_BSTR)) ||
        V_VT(text.get()) != VT_BSTR) {
        return {};
    }
    return BstrText(V_BSTR(text.get()));
}

// The elements of a one-dimensional array of strings, numbers or booleans as text, joined by
// ", " (put before an element only when the text so far is not empty). Other arrays give
// empty text.
std::wstring ArrayText(VARIANT& value) {
    const VARTYPE element_type = V_VT(&value) & VT_TYPEMASK;
    SAFEARRAY* array = (V_VT(&value) & VT_BYREF) == 0 ? V_ARRAY(&value) : nullptr;
    const auto known =
        std::find_if(kArrayElementTypes.begin(), kArrayElementTypes.end(),
                     [element_type](const ElementType& e) { return e.type == element_type; });
    LONG lower = 0;
    LONG upper = -1;
    if (array == nullptr || known == kArrayElementTypes.end() || SafeArrayGetDim(array) != 1 ||
        SafeArrayGetElemsize(array) != known->size ||
        FAILED(SafeArrayGetLBound(array, 1, &lower)) ||
        FAILED(SafeArrayGetUBound(array, 1, &upper))) {
        return {};
    }
    std::wstring joined;
    // Counted in 64 bits: an upper bound at the top of LONG must not wrap the loop.
    for (std::int64_t i = lower; i <= upper; ++i) {
        LONG index = static_cast<LONG>(i);
        ScopedVariant element;
        // Every member of the VARIANT's value union starts at the same place.
        if (FAILED(SafeArrayGetElement(array, &index, &V_I8(element.get())))) {
            continue;
        }
        V_VT(element.get()) = element_type;  // only now does the element own what it holds
        if (!joined.empty()) {
            joined += kElementSeparator;
        }
        joined += ScalarText(*element.get());
    }
    return joined;
}

std::wstring ValueText(VARIANT& value) {
    return (V_VT(&value) & VT_ARRAY) != 0 ? ArrayText(value) : ScalarText(value);
}

// The text of one property of an instance; empty when the instance has no such property.
std::wstring PropertyText(IWbemClassObject& instance, const std::wstring& property) {
    ScopedVariant value;
    if (FAILED(instance.Get(property.c_str(), 0, value.get(), nullptr, nullptr))) {
        return {};
    }
    return ValueText(*value.get());
}

// Whether the instance lists a property of exactly this name (case-sensitive).
bool ListsProperty(SAFEARRAY* names, const std::wstring& property) {
    LONG lower = 0;
    LONG upper = -1;
    if (FAILED(SafeArrayGetLBound(names, 1, &lower)) ||
        FAILED(SafeArrayGetUBound(names, 1, &upper))) {
        return false;
    }
    for (std::int64_t i = lower; i <= upper; ++i) {
        LONG index = static_cast<LONG>(i);
        BSTR raw = nullptr;
        if (FAILED(SafeArrayGetElement(names, &index, &raw))) {
            continue;
        }
        const ScopedBstr name(raw);
        if (BstrText(name.get()) == property) {
            return true;
        }
    }
    return false;
}

// The value of the property on one instance, looked up among the property names the instance
// lists. Should the listing itself fail, the property is asked for directly, which answers the
// same question.
std::wstring InstanceValue(IWbemClassObject& instance, const std::wstring& property) {
    ScopedSafeArray names;
    if (FAILED(instance.GetNames(nullptr, kGetNamesFlags, nullptr, names.out())) ||
        names.get() == nullptr) {
        return PropertyText(instance, property);
    }
    return ListsProperty(names.get(), property) ? PropertyText(instance, property) : std::wstring();
}

}  // namespace

std::string WmiSystemProperties::QuerySystemProperty(std::string_view class_name,
                                                     std::string_view property) {
    if (!IsPlainIdentifier(class_name) || property.empty()) {
        return {};
    }
    const std::wstring wide_property = Widen(property);

    // Declared in this order so that they are released in the reverse one: instance,
    // enumerator, services, locator.
    ComRef<IWbemLocator> locator;
    if (FAILED(CoCreateInstance(kAdministrativeLocator, nullptr, kLocatorContext, IID_IWbemLocator,
                                reinterpret_cast<void**>(locator.out())))) {
        return {};
    }
    const ScopedBstr name_space(kNamespace);
    ComRef<IWbemServices> services;
    if (!name_space.ok() ||
        FAILED(locator->ConnectServer(name_space.get(), nullptr, nullptr, nullptr, 0, nullptr,
                                      nullptr, services.out()))) {
        return {};
    }
    const ScopedBstr language(kQueryLanguage);
    const ScopedBstr query(std::wstring(kQueryPrefix) + Widen(class_name));
    ComRef<IEnumWbemClassObject> instances;
    if (!language.ok() || !query.ok() ||
        FAILED(services->ExecQuery(language.get(), query.get(), kQueryFlags, nullptr,
                                   instances.out()))) {
        return {};
    }

    instances->Reset();
    for (;;) {
        ComRef<IWbemClassObject> instance;
        ULONG returned = 0;
        // A bounded wait per instance: WBEM_S_TIMEDOUT (a success code that returns nothing)
        // ends the query like the end of the list (WBEM_S_FALSE) or a failure does.
        const HRESULT next = instances->Next(kNextTimeoutMs, 1, instance.out(), &returned);
        if (next != WBEM_S_NO_ERROR || returned != 1 || instance.get() == nullptr) {
            return {};
        }
        const std::wstring value = InstanceValue(*instance.get(), wide_property);
        if (!value.empty()) {
            return Narrow(value);
        }
    }
}

}  // namespace raid::os::windows
