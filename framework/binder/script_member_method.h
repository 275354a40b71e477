// The bound member functions: reading each parameter from the call's frame, running the
// member under the script memory category and pushing its result. Included by
// script_binder.h; not a header of its own.
#pragma once

#include "framework/binder/script_readers.h"
#include "framework/shared/memory_category.h"
#include "script/auxlib.h"

#include <cstddef>
#include <exception>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

template <class T>
inline constexpr bool kScriptAlwaysFalse = false;

// Parameter k of a bound method (1-based) is read at stack index k + 2, counted from the base
// of the call: extra arguments are ignored and missing ones read as none.
template <class T>
T ScriptReadArgument(scr_State *L, int index, const CScriptMethod &method, int argument)
{
    // The index is absolute (3 and up): the plain readers are asked directly.
    if constexpr (std::is_same_v<T, bool>) {
        return scr_toboolean(L, index) != 0;
    } else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
        return T(scrL_toint(scr_tonumber(L, index)));
    } else if constexpr (std::is_floating_point_v<T>) {
        return T(scr_tonumber(L, index));
    } else if constexpr (std::is_same_v<T, const char *> || std::is_same_v<T, std::string>) {
        // A member taking text gets text: a missing or unconvertible value is refused here
        // rather than handed on as a null pointer.
        const char *text = ScriptReadString(L, index);
        if (!text) {
            ScriptMethodArgumentError(L, method, argument, "string");
            return T();
        }
        if constexpr (std::is_same_v<T, std::string>)
            return std::string(text, scr_strlen(L, index));
        else
            return text;
    } else if constexpr (std::is_same_v<T, ScriptVector2>) {
        return ScriptReadVector2Table(L, index);
    } else if constexpr (std::is_same_v<T, ScriptVector3>) {
        return ScriptReadVector3Table(L, index);
    } else if constexpr (std::is_same_v<T, ScriptColor>) {
        return ScriptReadColorTable(L, index);
    } else if constexpr (std::is_same_v<T, ScriptRect>) {
        return ScriptReadRectTable(L, index);
    } else if constexpr (std::is_same_v<T, ScriptRectFloat>) {
        return ScriptReadRectTableFloat(L, index);
    } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
        return ScriptReadStringArray(L, index);
    } else if constexpr (std::is_same_v<T, std::vector<int>>) {
        return ScriptReadIntArray(L, index);
    } else if constexpr (std::is_pointer_v<T> && std::is_base_of_v<IObject, std::remove_pointer_t<T>>) {
        IObject *const object = ScriptReadObjectArgument(L, index, method, argument);
        if (!object)
            return nullptr;
        T cast = dynamic_cast<T>(object);
        if (!cast)
            ScriptMethodArgumentError(L, method, argument, "object of another class");
        return cast;
    } else {
        static_assert(kScriptAlwaysFalse<T>, "no script reader for this parameter type");
    }
}

// Pushes a member's result; the number of values pushed.
template <class T>
int ScriptPushResult(scr_State *L, const T &value)
{
    if constexpr (std::is_same_v<T, bool>) {
        scr_pushboolean(L, value ? 1 : 0);
    } else if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T>) {
        scr_pushnumber(L, scr_Number(value));
    } else if constexpr (std::is_same_v<T, const char *> || std::is_same_v<T, char *>) {
        if (value)
            scr_pushstring(L, value);
        else
            scr_pushnil(L);
    } else if constexpr (std::is_convertible_v<const T &, std::string_view>) {
        const std::string_view text = value;
        scr_pushlstring(L, text.data(), text.size());
    } else if constexpr (std::is_same_v<T, ScriptVector2>) {
        ScriptPushVector2Table(L, value.x, value.y);
    } else if constexpr (std::is_same_v<T, ScriptVector3>) {
        ScriptPushVector3Table(L, value.x, value.y, value.z);
    } else if constexpr (std::is_pointer_v<T> && std::is_base_of_v<IObject, std::remove_pointer_t<T>>) {
        CScriptBinder::GetInstance()->PushObject(L, value);
    } else {
        static_assert(kScriptAlwaysFalse<T>, "no script push for this result type");
    }
    return 1;
}

// The `__call` of the method tables of one bound member (one per class and member signature):
// (method table, object table, arguments...). The object of `_thisptr`, cast to the class, runs
// the member the method table's `CFunc` names, with the call of this member inline when `CFunc`
// names a record of this kind (a script may have given the table another's `CFunc`).
template <class Class, class Member, class R, class... Args>
int ScriptMethodCallThunk(scr_State *L);

template <class Class, class Member, class R, class... Args>
class CScriptMemberMethod final : public CScriptMethod {
    static_assert(std::is_base_of_v<IObject, Class> && std::is_polymorphic_v<Class>,
                  "a bound class is reached from its IObject part");
    static_assert(((!std::is_lvalue_reference_v<Args> || std::is_const_v<std::remove_reference_t<Args>>)&&...),
                  "scripts cannot pass a parameter by non-const reference");

public:
    CScriptMemberMethod(const char *typeName, const char *name, Member member)
        : CScriptMethod(typeName, name), m_member(member)
    {}

#if defined(__GNUC__)
    // Inline in this member's own call function (below); other callers reach it through the
    // table of virtual functions.
    __attribute__((always_inline))
#endif
    int
    Call(scr_State *L, IObject *object) const override
    {
        Class *self;
        if constexpr (requires(IObject * base) { static_cast<Class *>(base); }) {
            // Most calls are on an object of the method's own class: its type is compared
            // first; an object of a derived class finds its part where the first cast on an
            // object of its class found it, and only a new class (or a wrong one) pays the
            // cast's search. The types are told apart by address, one compare where the
            // equality of two type descriptions would compare their names: a class whose
            // description were ever found twice takes the derived way, which casts once and
            // remembers its (null) shift.
            const std::type_info &type = typeid(*object);
            if (&type == &typeid(Class)) {
                self = static_cast<Class *>(object);
            } else {
                const std::ptrdiff_t top = PlaceInWhole(object);
                std::ptrdiff_t shift;
                if (FindDerivedPlace(&type, top, &shift)) {
                    self = reinterpret_cast<Class *>(reinterpret_cast<char *>(object) + shift);
                } else {
                    self = dynamic_cast<Class *>(object);
                    if (self)
                        KeepDerivedPlace(&type, top, reinterpret_cast<char *>(self) - reinterpret_cast<char *>(object));
                }
            }
        } else {
            self = dynamic_cast<Class *>(object);  // a virtual or repeated base
        }
        if (!self)
            return ScriptMethodWrongClass(L, *this);
        return Invoke(L, self, std::index_sequence_for<Args...>{});
    }

    scr_CFunction GetCallFunction() const override { return &ScriptMethodCallThunk<Class, Member, R, Args...>; }

    bool IsSame(const CScriptMethod &other) const override
    {
        const auto *const same = dynamic_cast<const CScriptMemberMethod *>(&other);
        return same && same->m_member == m_member && std::string_view(GetTypeName()) == other.GetTypeName() &&
               std::string_view(GetName()) == other.GetName();
    }

private:
    static std::ptrdiff_t PlaceInWhole(IObject *object)
    {
        return reinterpret_cast<char *>(object) - static_cast<char *>(dynamic_cast<void *>(object));
    }

    template <size_t... I>
#if defined(__GNUC__)
    __attribute__((always_inline))
#endif
    int
    Invoke(scr_State *L, Class *self, std::index_sequence<I...>) const
    {
        // Braced initialisation reads the parameters in order, all before the call.
        std::tuple<std::remove_cvref_t<Args>...> arguments{
            ScriptReadArgument<std::remove_cvref_t<Args>>(L, int(I) + 3, *this, int(I) + 1)...};
        try {
            const MemoryCategoryScope scope(20);
            if constexpr (std::is_void_v<R>) {
                (self->*m_member)(std::get<I>(arguments)...);
                return 0;
            } else {
                decltype(auto) result = (self->*m_member)(std::get<I>(arguments)...);
                return ScriptPushResult<std::remove_cvref_t<R>>(L, result);
            }
        } catch (const std::exception &error) {
            // Host exceptions do not cross the interpreter: they become script errors (the
            // error copies the text before it leaves this handler).
            return ScriptMethodFailed(L, *this, error.what());
        }
    }

    Member m_member;
};

template <class Class, class Member, class R, class... Args>
int ScriptMethodCallThunk(scr_State *L)
{
    using Method = CScriptMemberMethod<Class, Member, R, Args...>;
    IObject *object;
    const CScriptMethod *const method = ScriptQuickMethodCall(L, &object);
    if (!method)
        return ScriptMethodCallChecked(L);
    if (&typeid(*method) == &typeid(Method))
        return static_cast<const Method *>(method)->Call(L, object);
    return method->Call(L, object);
}
