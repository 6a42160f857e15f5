#include "services/services.h"

namespace tessel {

HRESULT CSRCServices::GetIsFullApplicationImportExport(VARIANT_BOOL* pvbFullApplication) { return E_NOTIMPL; }
HRESULT CSRCServices::GetFullRootZefPath(BSTR* pbstrPath, VARIANT_BOOL vbWithSeparator) { return E_NOTIMPL; }
HRESULT CSRCServices::GetRelativeZefPath(BSTR* pbstrPath, VARIANT_BOOL vbWithSeparator) { return E_NOTIMPL; }
HRESULT CSRCServices::IsSourceFileExists(BSTR bstrFileName, VARIANT_BOOL* pvbFileExists) { return E_NOTIMPL; }
HRESULT CSRCServices::IsSourceDirectoryExists(BSTR bstrDirectoryName, VARIANT_BOOL* pvbDirectoryExists) { return E_NOTIMPL; }
HRESULT CSRCServices::EndZefSession() { return E_NOTIMPL; }
HRESULT CSRCServices::CreateRelativeZefDirectory(BSTR bstrRelativeDirectory) { return E_NOTIMPL; }
// The package export is not built yet: its start does nothing and its save writes nothing.
void CSRCServices::InitPackageExport() {}
HRESULT CSRCServices::SavePackage(HRESULT /*failureCode*/) { return E_NOTIMPL; }

HRESULT CSRCServices::CopyZefFile(BSTR bstrFullFileNameToCopy, BSTR bstrRelativeDirectory, BSTR bstrFileNameWithExt, VARIANT_BOOL vbOverWrite) { return E_NOTIMPL; }

}  // namespace tessel

namespace tessel {

// Placeholders until the package lands: no package is unpacked, and there is no main file.
void CSRCServices::InitPackageImport() {}
std::u16string CSRCServices::PackageMainFile() const { return {}; }

}  // namespace tessel
