#pragma once

#include <QByteArray>

#include <memory>

// A buffer of many megabytes (a large letter's payload) costs, page by page of
// 4 KB, one fault when it is first written and one address-translation miss
// after another when it is read through (digest, encryption, wipe). Marked
// for the system's large pages, the whole of its aligned middle is mapped in
// 2 MB pieces instead. Below the threshold, or on a system without large
// pages, nothing is done. Returns true when the mark was set.
namespace GrandesPages {

constexpr qint64 SEUIL = 8 * 1024 * 1024;

bool conseiller(const void* debut, qint64 taille);

// The buffer's whole capacity (reserve it first): later writes never move it.
inline bool conseiller(const QByteArray& tampon)
{
    return conseiller(tampon.constData(), tampon.capacity());
}

// Fresh memory is cleared by the system at its first write, page by page,
// and in a virtual machine the host often has to back each page first: for
// a 100 MB payload that is 100 to 300 ms on the thread filling it. While
// that thread fills the buffer from its start (reading a letter in and
// digesting it piece by piece), a second one faults the pages in ahead of
// it, so the clearing is done beside the filling and each page is cleared
// once, by whichever thread comes first. Faulting a page in never changes a
// byte of it, so the filling thread may write anywhere meanwhile.
// The second thread is stopped and joined when this object goes, which must
// happen before the buffer is freed. Below the threshold, or where the
// system cannot fault pages in ahead, nothing is started.
class Preremplissage
{
public:
    Preremplissage();
    Preremplissage(const void* debut, qint64 taille);
    ~Preremplissage();
    Preremplissage(Preremplissage&&) noexcept;
    Preremplissage& operator=(Preremplissage&&) noexcept;

    bool estLance() const { return m_fil != nullptr; }
    // Waits until every page has been faulted in (or the help has given up).
    void attendre();

private:
    struct Fil;
    std::unique_ptr<Fil> m_fil;
};

// Marks the buffer's whole capacity (reserve it first) and starts faulting it
// in.
Preremplissage preparer(const QByteArray& tampon);

}  // namespace GrandesPages
