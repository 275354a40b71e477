// Events: priority-ordered delegate lists whose raise cursor lives in the event, so delegates
// may subscribe and unsubscribe (themselves or others) while the event is being raised.
#pragma once

// Marks an unused argument position: CEvent<CVoid> takes no argument.
struct CVoid {};

// What an event of a given argument list sees of a subscriber.
template <class... Args>
class IEventDelegate {
public:
    virtual ~IEventDelegate() = default;
    virtual void Invoke(Args... args) = 0;
    virtual void *GetObject() const = 0;
    virtual const char *GetName() const = 0;
};

// Binds one owner object and one of its member functions.
template <class Owner, class... Args>
class CEventDelegate final : public IEventDelegate<Args...> {
public:
    using Member = void (Owner::*)(Args...);

    CEventDelegate(Owner *owner, Member member, const char *name) : m_owner(owner), m_name(name), m_member(member) {}

    void Invoke(Args... args) override { (m_owner->*m_member)(args...); }
    void *GetObject() const override { return m_owner; }
    const char *GetName() const override { return m_name; }
    bool IsSame(const Owner *owner, Member member) const { return m_owner == owner && m_member == member; }

private:
    Owner *m_owner;
    const char *m_name;
    Member m_member;
};

template <class... Args>
struct DelegateNode {
    DelegateNode *next;
    IEventDelegate<Args...> *delegate;
    int priority;
};

template <class... Args>
class CEventList {
public:
    using Node = DelegateNode<Args...>;

    CEventList() = default;
    CEventList(const CEventList &) = delete;
    CEventList &operator=(const CEventList &) = delete;

    // Unlike the lists of old, an event frees what is still subscribed when it dies.
    virtual ~CEventList()
    {
        m_cursor = nullptr;
        while (m_head) {
            Node *const node = m_head;
            m_head = node->next;
            delete node->delegate;
            delete node;
        }
    }

    // Lower priorities are called first; equal priorities in subscription order.
    // Subscribing the same owner and member twice makes two subscriptions.
    template <class Owner>
    void AddDelegate(Owner *owner, void (Owner::*member)(Args...), int priority, const char *name = "UnknownName")
    {
        Node *const node = new Node{nullptr, new CEventDelegate<Owner, Args...>(owner, member, name), priority};
        InsertDelegateNodeByPriority(node);
    }

    template <class Owner>
    Node *FindDelegate(const Owner *owner, void (Owner::*member)(Args...)) const
    {
        for (Node *node = m_head; node; node = node->next) {
            const auto *bound = dynamic_cast<const CEventDelegate<Owner, Args...> *>(node->delegate);
            if (bound && bound->IsSame(owner, member))
                return node;
        }
        return nullptr;
    }

    // Removes the first matching subscription in list order; nothing when there is none.
    template <class Owner>
    void RemoveDelegate(const Owner *owner, void (Owner::*member)(Args...))
    {
        Node *const node = FindDelegate(owner, member);
        if (!node)
            return;
        RemoveDelegateNode(node);
        delete node->delegate;
        delete node;
    }

    void InsertDelegateNodeByPriority(Node *node)
    {
        Node *previous = nullptr;
        Node *current = m_head;
        while (current && node->priority >= current->priority) {
            previous = current;
            current = current->next;
        }
        node->next = current;
        if (previous)
            previous->next = node;
        else
            m_head = node;
    }

    void RemoveDelegateNode(Node *node)
    {
        if (m_cursor == node)
            m_cursor = node->next;
        if (m_head == node) {
            m_head = node->next;
            node->next = nullptr;
            return;
        }
        for (Node *previous = m_head; previous; previous = previous->next) {
            if (previous->next == node) {
                previous->next = node->next;
                node->next = nullptr;
                return;
            }
        }
    }

    // The cursor moves on before each call, so the raise survives changes its delegates make.
    // A raise from inside a delegate runs the list from the head and leaves the cursor at the
    // end, which ends the outer raise as well.
    void Raise(Args... args)
    {
        m_cursor = m_head;
        while (m_cursor) {
            Node *const node = m_cursor;
            m_cursor = node->next;
            node->delegate->Invoke(args...);
        }
    }

    bool IsEmpty() const { return m_head == nullptr; }
    const Node *GetHead() const { return m_head; }

private:
    Node *m_head = nullptr;
    Node *m_cursor = nullptr;
};

// The argument lists as subscribers name them: CEventWrapper1<RwCamera *>::CDelegate<CCamera>.
// Each wrapper also names the delegate list of its argument list.
struct CEventWrapper0 {
    using IDelegate = IEventDelegate<>;
    template <class Owner>
    using CDelegate = CEventDelegate<Owner>;
    using List = CEventList<>;
};
template <class T>
struct CEventWrapper1 {
    using IDelegate = IEventDelegate<T>;
    template <class Owner>
    using CDelegate = CEventDelegate<Owner, T>;
    using List = CEventList<T>;
};
template <class T1, class T2>
struct CEventWrapper2 {
    using IDelegate = IEventDelegate<T1, T2>;
    template <class Owner>
    using CDelegate = CEventDelegate<Owner, T1, T2>;
    using List = CEventList<T1, T2>;
};

// The common base of the events of one argument list, and the bases by argument count.
template <class W>
using AEventBase = typename W::List;
using CEvent0 = AEventBase<CEventWrapper0>;
template <class T>
using CEvent1 = AEventBase<CEventWrapper1<T>>;
template <class T1, class T2>
using CEvent2 = AEventBase<CEventWrapper2<T1, T2>>;

// The event the system names: CEvent<CVoid>, CEvent<RwCamera*>, CEvent<const char*, unsigned> ...
template <class A1 = CVoid, class A2 = CVoid, class A3 = CVoid>
class CEvent : public CEventList<A1, A2, A3> {};
template <class A1, class A2>
class CEvent<A1, A2, CVoid> : public CEvent2<A1, A2> {};
template <class A1>
class CEvent<A1, CVoid, CVoid> : public CEvent1<A1> {};
template <>
class CEvent<CVoid, CVoid, CVoid> : public CEvent0 {};
