// The notarial service client's tests in one program: connection, folder
// list, folders and documents, tree model. Each class gets a fresh fixture per
// test; the process-wide state (connection, settings, trace) is reset by it.
#include <QCoreApplication>

int testerGenAPIConnexion(int argc, char* argv[]);
int testerGenAPIListe(int argc, char* argv[]);
int testerGenAPISousDossier(int argc, char* argv[]);
int testerGenAPIModelTree(int argc, char* argv[]);

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    int echecs = 0;
    for (auto tester : {testerGenAPIConnexion, testerGenAPIListe, testerGenAPISousDossier, testerGenAPIModelTree})
        echecs += tester(argc, argv);
    return echecs == 0 ? 0 : 1;
}
