// Typed key/value store: values are kept as text and read and written as text, integers
// or reals; change callbacks hear of every added, set or removed key.
#pragma once
#include <map>
#include <type_traits>
#include <vector>

#include "foundation/Service.h"
#include "foundation/String.h"

class IIOStream;

class LocalRegistry : public Kelb::Service::Service {
public:
    // Codes passed to change callbacks.
    enum : i32 {
        kKeyAdded = 0,
        kKeySet = 1,     // also when the text did not change
        kKeyRemoved = 2, // told before the key goes
    };

    // A change callback: an object and a function called for it with (code, key).
    // Two callbacks are equal when both parts are.
    struct Callback {
        using Function = void (*)(void* object, i32 code, const Kelb::String& key);

        void* object = nullptr;
        Function function = nullptr;

        bool operator==(const Callback&) const = default;

        // A callback that calls (object->*Method)(code, key), or (object->*Method)(key).
        template <auto Method, class C>
        static Callback Of(C* object)
        {
            return {object, [](void* o, i32 code, const Kelb::String& key) {
                        if constexpr (std::is_invocable_v<decltype(Method), C*, i32, const Kelb::String&>) {
                            (static_cast<C*>(o)->*Method)(code, key);
                        } else {
                            (static_cast<C*>(o)->*Method)(key);
                        }
                    }};
        }
    };

    class Variable;

    LocalRegistry() = default;
    LocalRegistry(const LocalRegistry& other) = default;
    LocalRegistry& operator=(const LocalRegistry& other) = default;
    ~LocalRegistry() override = default;

    // Reading; absent keys give the empty text or 0. No callback is called.
    Kelb::String GetString(const Kelb::String& key) const;
    // Decimal, or hexadecimal after "0x" or "#".
    i32 GetInt(const Kelb::String& key) const;
    // As the C runtime's atof reads it in the "C" locale (decimal only).
    f32 GetFloat(const Kelb::String& key) const;
    i64 GetInt64(const Kelb::String& key) const;
    u32 GetUInt(const Kelb::String& key) const;
    bool HasKey(const Kelb::String& key) const;
    bool IsEmpty() const { return m_values.empty(); }

    // Writing; each store tells every callback (code 0 for a new key, else 1).
    void SetString(const Kelb::String& key, const Kelb::String& value);
    void SetVar(const Kelb::String& key, const Kelb::String& value) { SetString(key, value); }
    void SetInt(const Kelb::String& key, i32 value);
    // Stores the integer part only, cut toward zero (2.75 is stored as 2, -0.5 as -0).
    // Registries that keep reals exactly override it; AddFloat stores through it.
    virtual void SetFloat(const Kelb::String& key, f32 value);
    void SetInt64(const Kelb::String& key, i64 value);
    void SetUInt(const Kelb::String& key, u32 value);
    void AddInt(const Kelb::String& key, i32 delta);
    void AddInt64(const Kelb::String& key, i64 delta);
    void AddUInt(const Kelb::String& key, u32 delta);
    void AddFloat(const Kelb::String& key, f32 delta);
    // Erases the key, then tells the callbacks (code 2).
    void Remove(const Kelb::String& key);
    // Tells the callbacks of every key (code 2) while all are still present, then erases them.
    void Clear();
    // Copies the other registry's entries (those of present keys too when overwrite); no callbacks.
    void Merge(const LocalRegistry& other, bool overwrite);

    // An equal pair is added once; removing drops every equal pair.
    void AddCallback(const Callback& callback);
    void AddCallback(void* object, Callback::Function function) { AddCallback(Callback {object, function}); }
    void RemoveCallback(const Callback& callback);
    void RemoveCallback(void* object, Callback::Function function) { RemoveCallback(Callback {object, function}); }

    // Binary form: u32 count, then key and value as stream texts, in key order.
    bool Save(IIOStream& stream) const;
    // Clears, then reads the binary form without callbacks; stops at the end of the data.
    // False only when the stream is not good.
    bool Load(IIOStream& stream);
    bool LoadFile(const Kelb::String& fileName);
    bool LoadFile(const char* fileName);
    bool SaveFile(const Kelb::String& fileName) const;
    bool SaveFile(const char* fileName) const;

    // Text form: one key=value line per entry, ended with CR LF. Every byte of a key and a
    // value is written as it is, NUL too; an entry that would not read back (a line break in
    // it, or "=" in its key, wherever it stands) makes SaveText write nothing and fail.
    bool SaveText(const Kelb::String& fileName) const;
    bool SaveText(const char* fileName) const;
    bool LoadText(IIOStream& stream);
    bool LoadText(const Kelb::String& fileName);
    bool LoadText(const char* fileName);

    // XML form: a "Registry" element with one nested element per dotted key part.
    bool SaveXML(const Kelb::String& fileName) const;
    bool SaveXML(const char* fileName) const;
    bool LoadXML(const Kelb::String& fileName);
    bool LoadXML(const char* fileName);

    const std::map<Kelb::String, Kelb::String>& Values() const { return m_values; }

private:
    void Tell(i32 code, const Kelb::String& key);

    std::vector<Callback> m_callbacks;
    std::map<Kelb::String, Kelb::String> m_values;
};

// A value bound to one key of one registry; every store goes through SetString.
class LocalRegistry::Variable {
public:
    Variable(LocalRegistry* registry, const Kelb::String& key, const Kelb::String& value);
    Variable(const Variable& other) = default;

    Variable& operator=(const Variable& other);
    Variable& operator=(i32 value);
    Variable& operator=(f32 value);
    Variable& operator=(const Kelb::String& value);
    Variable& operator=(const char* value) { return *this = Kelb::String(value); }

    operator Kelb::String() const { return Value(); }
    operator i32() const;
    operator f32() const;

    Variable& operator++();
    Variable& operator--();
    // A copy that keeps the old text.
    Variable operator++(int);
    Variable operator--(int);

    Variable& operator+=(i32 value);
    Variable& operator-=(i32 value);
    Variable& operator*=(i32 value);
    // Division by 0 leaves the value as it is.
    Variable& operator/=(i32 value);
    Variable& operator+=(f32 value);
    Variable& operator-=(f32 value);
    Variable& operator*=(f32 value);
    Variable& operator/=(f32 value);
    Variable& operator+=(const Kelb::String& value);

    // The current text: the registry's, or the kept text of a postfix copy.
    Kelb::String Value() const;
    const Kelb::String& Key() const { return m_key; }

private:
    void Store(const Kelb::String& value);
    void StoreInt(i64 value);
    void StoreFloat(f64 value);
    Variable Old() const;

    Kelb::String m_key;
    LocalRegistry* m_registry = nullptr;
    u8 m_kept = 0;
    Kelb::String m_cached;
};
