#pragma once

#include <QByteArray>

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

}  // namespace GrandesPages
