/*
 * Turns the core's reasons for a failure into sentences in the interface language. A reason is an
 * id plus a list of arguments; Chinese sentences come from the table here, English ones from the
 * wire catalogue, and both go through the same slot filling. Reasons that arrive as plain words,
 * from the core or from the command-line tool's output, are first parsed back into an id and
 * arguments. An id with no Chinese row falls back to English, and unrecognised words are kept as
 * they are. The only state is a lookup index built on first use and constant afterwards.
 */
#include "vault_ui/l10n/reason_table.h"

#include <QHash>

#include <algorithm>

namespace pelmora::ui {

namespace {

using wire::R;

// One row: a reason and its Chinese sentence with {name} slots. Slots are matched by the
// catalogue's argument names, so their order may differ from the English wording, but a misspelt
// name vanishes from the output without an error. leftOut does not steer the filling: an argument
// is dropped simply because the sentence has no slot for it, and leftOut only reports that
// omission through chineseReasonForm.
struct ReasonForm {
    // The key of the index that formOf builds. If an id had two rows, the later one would replace
    // the earlier, so each id needs exactly one.
    wire::ReasonId id;
    // Must be zero-terminated: it is read through a bare pointer, and its length is found by
    // scanning for the zero.
    const char16_t* zh;
    // An argument the Chinese form leaves out: the system's or a parser's
    // own English words on what went wrong, an operation's code name.
    const char* leftOut = nullptr;
};

// In the catalogue's order of areas. A reason added to the catalogue needs a
// line here; the table test names any that has none.
const ReasonForm kForms[] = {
    {R::operationNotInCore, u"本核心不提供 {operation}"},
    {R::unknownFailure, u"未知故障"},
    {R::attachmentNameInvalid, u"附件需要文件名,且不超过 1024 字节"},
    {R::attachmentTooLarge, u"附件不能超过 50 MiB"},
    {R::attachmentTypeTooLong, u"附件的类型过长"},
    {R::invalidAttachmentId, u"附件 ID 无效"},
    {R::invalidItemId, u"条目 ID 无效"},
    {R::invalidVaultId, u"保险库 ID 无效"},
    {R::itemDamaged, u"条目 {item} 已损坏"},
    {R::malformedRequest, u"请求格式有误", "detail"},
    {R::operationNotInVersion, u"此版本尚不支持该操作", "operation"},
    {R::sharedVaultsNotInVersion, u"此版本尚不支持共享保险库"},
    {R::syncNotInVersion, u"此版本尚不支持同步"},
    {R::tagImitatesMark, u"标签“{tag}”看似保留标签,其实不是"},
    {R::transferNotInVersion, u"此版本尚不支持导入、导出和条目分享"},
    {R::coreLocked, u"保险库已锁定"},
    {R::credentialsMismatch, u"凭据不匹配"},
    {R::formatVersionUnsupported, u"不支持的格式版本 {version}"},
    {R::outOfMemory, u"内存不足"},
    {R::unexpectedFailure, u"意外故障"},
    {R::versionConflict, u"版本冲突:已存版本 {stored},预期版本 {expected}"},
    {R::accountAlreadyExistsDevice, u"本设备上已有账户"},
    {R::accountKdfOutOfBounds, u"账户的密钥派生设置超出可接受的范围"},
    {R::activeVaultUndeletable, u"不能删除当前保险库;请先切换到其他保险库"},
    {R::alreadyRunning, u"Pelmora 已在使用这个数据目录运行"},
    {R::invalidKindId, u"{kind} ID 无效"},
    {R::lastVaultUndeletable, u"不能删除最后一个保险库"},
    {R::newMasterPasswordEmpty, u"新主密码为空"},
    {R::noAccountHere, u"本设备上没有账户"},
    {R::noRecoveryKeyWaiting, u"没有等待生效的恢复密钥"},
    {R::notTheRecoveryKeyPrepared, u"不是最近一次生成的恢复密钥"},
    {R::noVaultHere, u"本设备上没有保险库"},
    {R::passwordHintTooLong, u"密码提示过长"},
    {R::recoveryKeyRecordDamaged, u"恢复密钥记录已损坏"},
    {R::registryNotSetAside, u"无法将损坏的保险库登记表移到一旁", "detail"},
    {R::sameSourceAndTarget, u"源保险库与目标保险库相同"},
    {R::vaultExists, u"保险库 {vault} 已存在"},
    {R::vaultExistsOnDevice, u"本设备上已有保险库"},
    {R::vaultFileMissing, u"保险库 {vault} 的文件缺失"},
    {R::vaultKeyNotForAccount, u"保险库 {vault} 的密钥无法用此账户打开"},
    {R::vaultMissing, u"保险库 {vault} 不存在"},
    {R::vaultNameEmpty, u"保险库名称为空"},
    {R::vaultNameTooLong, u"保险库名称过长"},
    {R::vaultRolledBack, u"保险库 {vault} 被回退:其文件比此账户上次写入的更旧"},
    {R::vaultsNotListable, u"无法列出保险库", "detail"},
    {R::vaultsNotRemovable, u"无法删除保险库", "detail"},
    {R::accountKdfDamaged, u"账户的密钥派生设置已损坏"},
    {R::kdfOutOfMemory, u"密钥派生时内存不足"},
    {R::keyWrongSize, u"密钥长度不对"},
    {R::sealedIntegrity, u"{what} 未通过完整性校验"},
    {R::sodiumUnavailable, u"加密库 libsodium 初始化失败"},
    {R::accountKdfUnknown, u"账户记录使用了未知的密钥派生方式"},
    {R::accountRecordDamaged, u"账户记录已损坏"},
    {R::attachmentNotFound, u"找不到附件"},
    {R::cannotPackItemRecords, u"无法打包条目记录"},
    {R::cannotUnpackItemRecord, u"无法解包条目记录"},
    {R::cannotUnpackItemRecords, u"无法解包条目记录"},
    {R::conflictingCopyNotFound, u"找不到冲突副本"},
    {R::databaseFailure, u"数据库 {database} 执行 {action} 失败", "detail"},
    {R::databaseMissing, u"数据库 {database} 不存在"},
    {R::databaseNotOpened, u"无法打开数据库 {database}", "detail"},
    {R::databaseNotReadable, u"数据库 {database} 不是可读的保险库", "detail"},
    {R::directoryNotCreated, u"无法创建目录 {directory}", "detail"},
    {R::directoryNotProtected, u"无法保护目录 {directory}", "detail"},
    {R::fileNotCreated, u"无法创建 {file}", "detail"},
    {R::fileNotFlushed, u"无法写盘 {file}", "detail"},
    {R::fileNotInspected, u"无法检查 {file}", "detail"},
    {R::fileNotLocked, u"无法锁定 {file}", "detail"},
    {R::fileNotOpened, u"无法打开 {file}", "detail"},
    {R::fileNotRead, u"无法读取 {file}", "detail"},
    {R::fileNotRemoved, u"无法删除 {file}", "detail"},
    {R::fileNotReplaced, u"无法替换 {file}", "detail"},
    {R::fileNotWritable, u"无法写入 {file}", "detail"},
    {R::itemMissingFromVault, u"条目 {item} 不在保险库 {vault} 中"},
    {R::itemNotFound, u"找不到条目"},
    {R::itemNotInManifest, u"条目 {item} 与保险库清单不符"},
    {R::itemNotListed, u"条目 {item} 未列在保险库 {vault} 的清单中"},
    {R::itemRecordDamaged, u"条目记录已损坏"},
    {R::itemRecordMalformed, u"条目记录格式有误"},
    {R::itemRolledBack, u"条目 {item} 与保险库 {vault} 的清单不符:它被回退或修改过"},
    {R::itemVersionDamaged, u"条目 {item} 有一个已损坏的版本"},
    {R::itemVersionExhausted, u"条目版本号已用尽"},
    {R::manifestMismatch, u"保险库 {vault} 的清单与其记录不符"},
    {R::notAVaultDatabase, u"保险库 {vault} 的文件不是保险库数据库"},
    {R::recordDamaged, u"{what} 已损坏"},
    {R::recordIncomplete, u"{what} 不完整"},
    {R::recordMalformed, u"{what} 格式有误"},
    {R::recordMismatch, u"{what} 与其记录不符"},
    {R::recordMissing, u"{what} 缺失"},
    {R::targetHoldsItem, u"目标保险库中已有此条目"},
    {R::vaultFailure, u"保险库 {vault} 出错", "detail"},
    {R::vaultFileForeign, u"保险库文件不属于保险库 {vault}"},
    {R::vaultHasNoFormat, u"保险库 {vault} 没有格式记录"},
    {R::vaultHasNoKey, u"保险库 {vault} 没有密钥"},
    {R::vaultLockFailed, u"保险库加锁失败", "detail"},
    {R::vaultRegistryDamaged, u"保险库登记表已损坏"},
    {R::vaultUnreadable, u"无法读取保险库 {vault}", "detail"},
    {R::versionNotFound, u"找不到该版本"},
    {R::displayNameTooLong, u"显示名称过长"},
    {R::identityKdfImplausible, u"共享身份的密钥设置不合理"},
    {R::identityRecordDamaged, u"共享身份记录已损坏"},
    {R::identityRotationKeysWrongSize, u"身份轮换的密钥长度不对"},
    {R::identityRotationUnknownFormat, u"身份轮换的格式未知"},
    {R::identityRotationUnsigned, u"身份轮换没有旧密钥的签名"},
    {R::identitySecretsWrongSize, u"共享身份的密钥长度不对"},
    {R::identityUnknownFormat, u"共享身份的格式未知"},
    {R::invalidSharedVaultId, u"共享保险库 ID 无效"},
    {R::masterPasswordEmpty, u"主密码为空"},
    {R::memberFingerprintUnverified, u"须先核对该成员的安全指纹"},
    {R::memberKeysMalformed, u"该成员的身份密钥格式有误"},
    {R::memberListChangedDuringWrite, u"写入期间共享保险库的成员名单发生了变化;请重试"},
    {R::memberListEndsEarly, u"同步位置的成员名单止于版本 {version} 之前,而本设备已见过该版本:那里的版本被删除或损坏"},
    {R::memberListForged, u"同步位置的成员名单版本 {version} 已损坏或被伪造:在那里删除它之前,成员无法变更"},
    {R::memberListMalformed, u"成员名单格式有误"},
    {R::memberListReplaced, u"同步位置的成员名单版本 {version} 与本设备见过的不同:它在那里被替换了"},
    {R::memberListRolledBack, u"同步位置的成员名单退回到了比本设备见过的更旧的密钥"},
    {R::memberListUnknownFormat, u"成员名单的格式未知"},
    {R::memberRoleUnknown, u"成员的角色只能是管理员或成员"},
    {R::membersChangedFirst, u"此共享保险库成员的另一项变更先完成了;请重试"},
    {R::membersChangeUnderWay, u"此共享保险库的成员正在进行另一项变更;请重试"},
    {R::noAccountOnDevice, u"本设备上没有账户"},
    {R::noIdentityPublished, u"该用户 ID 没有发布身份"},
    {R::noSuchSharedVault, u"同步位置没有这个共享保险库"},
    {R::notAMember, u"你不是该共享保险库的成员"},
    {R::onlyOwnerAdminAddMembers, u"只有所有者或管理员可以添加成员"},
    {R::onlyOwnerAdminRemoveMembers, u"只有所有者或管理员可以移除成员"},
    {R::ownerMembershipFixed, u"不能更改所有者的成员身份"},
    {R::ownerUnremovable, u"不能移除所有者"},
    {R::publishedIdentityForeign, u"发布的身份属于另一个用户 ID"},
    {R::publishedIdentityKeysWrongSize, u"身份记录的密钥长度不对"},
    {R::publishedIdentityUnknownFormat, u"身份记录的格式未知"},
    {R::publishedIdentityUnsigned, u"身份记录没有其密钥的签名"},
    {R::sharedItemUnknownFormat, u"共享条目的格式未知"},
    {R::sharedVaultKeyDoesNotOpen, u"你持有的共享保险库密钥无法打开"},
    {R::sharedVaultNameInvalid, u"共享保险库的名称为空或过长"},
    {R::sharedVaultOutOfEpochs, u"此共享保险库的密钥轮次已用尽"},
    {R::sharingNeedsSync, u"尚未配置同步:共享保险库和身份通过同步位置传递"},
    {R::sharingNotTurnedOn, u"本设备尚未开启共享"},
    {R::sharingOnForAnotherUser, u"本设备已为另一个用户 ID 开启共享"},
    {R::syncCredentialsMissing, u"{provider} 凭据未配置或已失效"},
    {R::userIdEmpty, u"用户 ID 为空"},
    {R::userIdHasControls, u"用户 ID 含有控制字符"},
    {R::userIdNotOwnIdentity, u"该用户 ID 不是本设备的共享身份"},
    {R::userIdTooLong, u"用户 ID 过长"},
    {R::userNotAMember, u"该用户不是此共享保险库的成员"},
    {R::cannotStartHttpClient, u"无法启动 HTTP 客户端"},
    {R::cannotStartHttpRequest, u"无法发起 HTTP 请求"},
    {R::destinationCannotCreateOnly, u"此同步位置无法做到“仅在不存在时创建对象”"},
    {R::destinationMissingAttachment, u"同步位置缺少条目 {item} 的一个附件"},
    {R::destinationMissingVersion, u"同步位置缺少条目 {item} 的一个版本"},
    {R::dropboxListingDoesNotEnd, u"Dropbox 的列表没有结尾"},
    {R::dropboxListingTooLarge, u"Dropbox 的列表条目过多"},
    {R::dropboxNamedNoAccount, u"Dropbox 没有给出账户"},
    {R::httpRequestNested, u"一个 HTTP 请求在另一个请求的回复中等待"},
    {R::httpStopped, u"HTTP 请求已停止"},
    {R::invalidAccountFolder, u"账户文件夹无效"},
    {R::invalidId, u"ID 无效"},
    {R::keyringKdfWeak, u"设置密钥环的密钥派生参数弱于解锁所用参数:不写入他人可读取的位置"},
    {R::lanCannotListen, u"局域网同步源无法在 {address} 上监听"},
    {R::lanCertificateDamaged, u"局域网证书已损坏"},
    {R::lanCertificateDoesNotLoad, u"局域网同步源的证书无法加载"},
    {R::lanCertificateFailure, u"局域网证书出错", "detail"},
    {R::lanHttpFailed, u"局域网同步 {action} 失败:HTTP {status}"},
    {R::lanListingMalformed, u"局域网同步的列表格式有误"},
    {R::lanPairingAnswerMalformed, u"局域网同步的配对回复格式有误"},
    {R::lanPairingRefused, u"局域网同步源拒绝了配对码"},
    {R::lanRefusedDevice, u"局域网同步源拒绝了本设备({action})"},
    {R::lanSourceRecordGone, u"局域网同步源记录已不存在"},
    {R::lanSourceRecordMalformed, u"局域网同步源记录格式有误"},
    {R::multipleVaults, u"同步位置有多个保险库:{vaults}"},
    {R::noKeyringAtDestination, u"同步位置没有该保险库的密钥环"},
    {R::noKeyringReadable, u"同步位置没有可读取的密钥环(已跳过 {count} 个)"},
    {R::notAvailableOnPlatform, u"此平台不支持"},
    {R::noVaultAtDestination, u"同步位置没有保险库"},
    {R::onedriveGaveNoDownload, u"OneDrive 没有给出下载地址"},
    {R::onedriveListingDoesNotEnd, u"OneDrive 的列表没有结尾"},
    {R::onedriveListingTooLarge, u"OneDrive 的列表条目过多"},
    {R::onedriveListingElsewhere, u"OneDrive 的列表指向别处"},
    {R::onedriveNamedNoDrive, u"OneDrive 没有给出网盘"},
    {R::peerCertificateMismatch, u"{peer} 的证书与其证书指纹不符"},
    {R::peerReplyTooLarge, u"{peer} 发来的回复超出本应用读取的大小"},
    {R::peerTooSlow, u"{peer} 响应过慢", "detail"},
    {R::peerUnreachable, u"无法连接 {peer}", "detail"},
    {R::plainHttpRefused, u"{setting}:只有连接本机时才允许用明文 http,请改用 https"},
    {R::providerAnswerUnexpected, u"{provider} 的回复出乎意料"},
    {R::providerHttpFailed, u"{provider} {action} 失败:HTTP {status}"},
    {R::providerNotInVersion, u"此版本尚不支持同步方式 {provider}"},
    {R::s3BucketNotFound, u"找不到 S3 存储桶"},
    {R::s3HttpFailed, u"S3 {action} 失败:HTTP {status}"},
    {R::s3ListingContinuationRepeats, u"S3 的列表没有结尾:续取标记重复出现"},
    {R::s3ListingDoesNotEnd, u"S3 的列表没有结尾"},
    {R::s3ListingMalformed, u"S3 的列表格式有误"},
    {R::s3ListingTooLarge, u"S3 的列表大于任何保险库所需"},
    {R::s3ListingTooManyKeys, u"S3 列出的对象多于任何保险库所含"},
    {R::s3ListingTruncated, u"S3 的列表被截断,却没有续取标记"},
    {R::settingAccessKeyId, u"访问密钥 ID"},
    {R::settingApiUrl, u"接口地址"},
    {R::settingAuthorizeUrl, u"授权地址"},
    {R::settingBucket, u"存储桶"},
    {R::settingCertificateId, u"证书指纹"},
    {R::settingCode, u"授权码"},
    {R::settingConflictPolicy, u"冲突处理方式"},
    {R::settingContentUrl, u"内容地址"},
    {R::settingDecision, u"冲突处理选择"},
    {R::settingDownloadUrl, u"下载地址"},
    {R::settingEndpoint, u"端点地址"},
    {R::settingFolder, u"文件夹"},
    {R::settingHost, u"主机"},
    {R::settingItemId, u"条目 ID"},
    {R::settingPairingCode, u"配对码"},
    {R::settingPort, u"端口"},
    {R::settingProvider, u"同步方式"},
    {R::settingRegion, u"区域"},
    {R::settingSecretAccessKey, u"秘密访问密钥"},
    {R::settingTargetVaultId, u"目标保险库"},
    {R::settingTokenUrl, u"令牌地址"},
    {R::settingUrl, u"服务器地址"},
    {R::settingUser, u"用户名"},
    {R::signInAnswerUnexpected, u"{provider} 登录的回复出乎意料"},
    {R::signInCancelled, u"{provider} 登录已取消"},
    {R::signInCancelledInBrowser, u"已在浏览器中取消 {provider} 登录"},
    {R::signInHttpFailed, u"{provider} 登录失败:HTTP {status}"},
    {R::signInLinkForeign, u"这个 {provider} 登录链接不属于正在进行的登录"},
    {R::signInListenerFailed, u"无法打开登录监听"},
    {R::signInNotPending, u"没有正在进行的 {provider} 登录"},
    {R::signInNotSetUp, u"本机尚未设置 {provider} 登录:请在环境变量 {setting} 中设置其客户端 ID"},
    {R::signInTimedOut, u"{provider} 登录超时:请重新连接账户"},
    {R::signInRenewalFailed, u"无法续期 {provider} 登录:HTTP {status}"},
    {R::signInRevoked, u"{provider} 登录已被撤销:请重新登录"},
    {R::syncCancelledByLock, u"同步已取消:保险库已锁定"},
    {R::syncConfigurationMalformed, u"同步配置格式有误"},
    {R::syncCredentialsMissingLan, u"局域网同步凭据未配置或已失效"},
    {R::syncCredentialsMissingS3, u"S3 凭据未配置或已失效"},
    {R::syncCredentialsMissingWebdav, u"WebDAV 凭据未配置或已失效"},
    {R::syncedItemBadAttachment, u"已同步的条目指向无效的附件"},
    {R::syncedItemUnknownFormat, u"已同步条目的格式未知"},
    {R::syncEntryBadAttachment, u"同步条目指向无效的附件"},
    {R::syncFolderHoldsLink, u"同步文件夹中的 {path} 是链接,或既不是文件也不是文件夹"},
    {R::syncFolderListingTooLarge, u"同步文件夹中的对象多于任何保险库所含"},
    {R::syncFolderNotFlushed, u"无法将同步文件夹写盘", "detail"},
    {R::syncFolderNotFound, u"找不到同步文件夹:{path}"},
    {R::syncFolderNotListed, u"无法列出同步文件夹", "detail"},
    {R::syncFolderNotRead, u"无法读取同步文件夹", "detail"},
    {R::syncFolderNotWritten, u"无法写入同步文件夹", "detail"},
    {R::syncFolderObjectTooLarge, u"同步文件夹中的 {path} 大于本应用写入的任何对象"},
    {R::syncFolderSubfolderNotCreated, u"无法在同步文件夹中创建文件夹", "detail"},
    {R::syncFolderSubfolderNotOpened, u"无法打开同步文件夹中的文件夹", "detail"},
    {R::syncKeyringForAnotherVault, u"同步密钥环不属于此保险库"},
    {R::syncKeyringKdfOutOfBounds, u"同步密钥环的密钥派生设置超出可接受的范围"},
    {R::syncKeyringKeyDoesNotOpen, u"同步密钥环中的保险库密钥无法打开"},
    {R::syncKeyringUnknownFormat, u"同步密钥环的格式未知"},
    {R::syncKeyringVaultInvalid, u"同步密钥环指向无效的保险库"},
    {R::syncManifestBadId, u"同步清单含有无效的 ID"},
    {R::vaultVersionsMissing, u"账户记录中保险库的版本信息缺失:无法分辨保险库是否被旧副本替换"},
    {R::accountKeyCheckDamaged, u"账户记录的密钥校验已损坏"},
    {R::memberListNotPutBack, u"同步位置的成员列表版本 {version} 缺失或已损坏,本设备的副本也无法放回({detail}):保险库按该副本读取,更改需等其放回后进行"},
    {R::memberListPutBack, u"同步位置的成员列表版本 {version} 缺失或已损坏:本设备已放回其副本"},
    {R::destinationCreatesTwice, u"同步位置不会拒绝创建已存在的对象,同时进行的两次成员更改可能相互抵消:无法通过它更改成员"},
    {R::syncManifestSkipped, u"设备 {device} 的同步清单无法用本保险库的密钥打开,已跳过"},
    {R::syncManifestUnknownFormat, u"同步清单的格式未知"},
    {R::syncNotConfigured, u"尚未配置同步"},
    {R::syncStateRebuilt, u"同步状态无法读取,已重建"},
    {R::syncStateUnknownFormat, u"同步状态的格式未知"},
    {R::transferCancelled, u"与 {peer} 的传输已取消"},
    {R::unknownSetting, u"未知的设置 {setting}"},
    {R::unsafeSyncPath, u"同步路径不安全"},
    {R::vaultIdExistsOnDevice, u"本设备上已有使用该 ID 的保险库"},
    {R::vaultKeyDoesNotOpen, u"保险库密钥无法打开"},
    {R::vaultNotAtDestination, u"该保险库不在同步位置"},
    {R::webdavFolderNotFound, u"找不到 WebDAV 文件夹"},
    {R::webdavHttpFailed, u"WebDAV {method} 失败:HTTP {status}"},
    {R::webdavListingMalformed, u"WebDAV 的列表格式有误"},
    {R::webdavListingTooLarge, u"WebDAV 的列表大于任何保险库所需"},
    {R::webdavListingTooManyEntries, u"WebDAV 列出的条目多于任何保险库所含"},
    {R::aesDecryptionFailed, u"AES 解密失败"},
    {R::aesKeyDerivationFailed, u"AES 密钥派生失败"},
    {R::archiveTooLarge, u"归档大于 256 MiB"},
    {R::backupDamagedIncomplete, u"备份已损坏或不完整"},
    {R::backupNeedsPassword, u"备份需要设置密码"},
    {R::backupPathRefused, u"备份只能从绝对路径上的文件读取或写入,不能经过链接,也不能写进文件夹"},
    {R::backupTooLarge, u"备份大于 256 MiB"},
    {R::backupWouldBeTooLarge, u"备份将大于 256 MiB,超出恢复所能读取的大小"},
    {R::bitwardenEncrypted, u"这份 Bitwarden 导出已加密:请重新导出为未加密的 .json 再导入"},
    {R::bitwardenExportHasNoItems, u"不是 Bitwarden JSON 导出文件:没有条目列表"},
    {R::cipherKeyWrongSize, u"加密密钥长度不对"},
    {R::digestFailed, u"摘要计算失败"},
    {R::importAttachmentNotInArchive, u"“{title}”:附件“{file}”不在归档中,未导入"},
    {R::importAttachmentTooLarge, u"“{title}”:附件“{file}”大于 {size} MiB,未导入"},
    {R::importCsvMissingColumns, u"CSV 缺少必需的列(name 与 password)"},
    {R::importEmptyLineSkipped, u"已跳过第 {line} 行:空条目"},
    {R::importEntryNotAnItem, u"已跳过一个条目:不是条目记录"},
    {R::importPasskeyLeftOut, u"“{title}”:通行密钥未导入"},
    {R::importSkippedEmpty, u"已跳过“{title}”:没有内容"},
    {R::importSkippedInTrash, u"已跳过“{title}”:在回收站中"},
    {R::importSkippedNoType, u"已跳过“{title}”:没有条目类型"},
    {R::importSkippedNotAnItem, u"已跳过“{title}”:不是条目记录"},
    {R::importSkippedUnknownType, u"已跳过“{title}”:不支持的条目类型 {type}"},
    {R::importUnnamedNoteSkipped, u"已跳过第 {line} 行:安全备注没有名称"},
    {R::importUnreadableRecordSkipped, u"已跳过第 {record} 条记录:无法读取的记录"},
    {R::kdbxEntryAttachmentMissing, u"KeePass 条目“{title}”:附件“{file}”在数据库中缺失,未导入"},
    {R::kdbxEntryAttachmentTooLarge, u"KeePass 条目“{title}”:附件“{file}”大于 {size},未导入"},
    {R::kdbxEntryEmpty, u"已跳过 KeePass 条目“{title}”:没有内容"},
    {R::kdbxEntryInRecycleBin, u"已跳过 KeePass 条目“{title}”:在回收站中"},
    {R::kdbxUntitledAttachmentMissing, u"KeePass 条目(ID {uuid}):附件“{file}”在数据库中缺失,未导入"},
    {R::kdbxUntitledAttachmentTooLarge, u"KeePass 条目(ID {uuid}):附件“{file}”大于 {size},未导入"},
    {R::kdbxUntitledEmpty, u"已跳过 KeePass 条目(ID {uuid}):没有内容"},
    {R::kdbxUntitledInRecycleBin, u"已跳过 KeePass 条目(ID {uuid}):在回收站中"},
    {R::importTooLargeInMemory, u"导入将占用超过 256 MiB 的内存"},
    {R::incompleteShareKey, u"这不是完整的分享密钥"},
    {R::itemMissing, u"找不到条目 {item}"},
    {R::jsonInvalid, u"{format}不是有效的 JSON", "detail"},
    {R::jsonTooDeep, u"{format} 嵌套层级过深"},
    {R::kdbxAesRoundsTooMany, u"该 KeePass 数据库要求 {rounds} 轮 AES 密钥派生;最多接受 {max} 轮"},
    {R::kdbxArcFour, u"该 KeePass 数据库用 ArcFour 保护字段,本应用不支持:请用新版 KeePass 重新保存"},
    {R::kdbxArgon2Invalid, u"数据库的 Argon2 参数无效", "detail"},
    {R::kdbxArgon2IterationsTooMany, u"该 KeePass 数据库要求 {iterations} 次 Argon2 迭代;最多接受 {max} 次"},
    {R::kdbxArgon2MemoryTooLarge, u"该 KeePass 数据库要求 {memory} MiB 的 Argon2 内存;最多接受 {max} MiB"},
    {R::kdbxArgon2ParallelismTooHigh, u"该 KeePass 数据库要求 Argon2 并行度 {parallelism};最多接受 {max}"},
    {R::kdbxAttachmentDamaged, u"该 KeePass 数据库中的一个附件已损坏"},
    {R::kdbxBlockIntegrity, u"该 KeePass 数据库的一个数据块未通过完整性校验"},
    {R::kdbxBlockSize, u"该 KeePass 数据库的一个数据块大小无效"},
    {R::kdbxBlocksOutOfOrder, u"该 KeePass 数据库的数据块顺序错乱"},
    {R::kdbxChachaNonceSize, u"数据库的 ChaCha20 随机数不是 12 字节"},
    {R::kdbxCipherUnsupported, u"该 KeePass 数据库使用了本应用不支持的加密算法"},
    {R::kdbxCompressedDamaged, u"数据库的压缩内容已损坏"},
    {R::kdbxCompressedTruncated, u"数据库的压缩内容不完整"},
    {R::kdbxContentMalformed, u"该 KeePass 数据库的内容格式有误", "detail"},
    {R::kdbxContentNotKeepass, u"该 KeePass 数据库的内容不是 KeePass 文档"},
    {R::kdbxContentTooLarge, u"该 KeePass 数据库的内容过大"},
    {R::kdbxDatabasePayloadDamaged, u"数据库的加密内容已损坏"},
    {R::kdbxGroupsTooDeep, u"该 KeePass 数据库的分组嵌套过深"},
    {R::kdbxHeaderDamaged, u"KeePass 文件头已损坏"},
    {R::kdbxHeaderFieldSize, u"KeePass 文件头字段 {field} 的长度不对"},
    {R::kdbxHeaderHashMismatch, u"KeePass 文件头与其记录的哈希不符"},
    {R::kdbxHeaderIntegrity, u"KeePass 文件头未通过完整性校验"},
    {R::kdbxHeaderMissing, u"KeePass 文件头缺少 {field}"},
    {R::kdbxKdfLayoutUnknown, u"KeePass 密钥派生参数的布局未知"},
    {R::kdbxKdfOutOfMemory, u"数据库的密钥派生所需内存不足"},
    {R::kdbxKdfParameterMissing, u"KeePass 密钥派生缺少参数 {name}"},
    {R::kdbxKdfParametersDamaged, u"数据库的密钥派生参数已损坏"},
    {R::kdbxKdfUnsupported, u"该 KeePass 数据库使用了本应用不支持的密钥派生方式"},
    {R::kdbxLastBlockDamaged, u"该 KeePass 数据库的最后一个数据块已损坏"},
    {R::kdbxNoRootGroup, u"该 KeePass 数据库没有根分组"},
    {R::kdbxPayloadDamaged, u"该 KeePass 数据库的加密内容已损坏"},
    {R::kdbxProtectedValueDamaged, u"该 KeePass 数据库中的一个受保护值已损坏"},
    {R::kdbxStreamUnsupported, u"该 KeePass 数据库用本应用不支持的方式保护字段"},
    {R::kdbxTooLarge, u"不导入大于 {size} MiB 的 KeePass 数据库"},
    {R::kdbxTruncated, u"该 KeePass 数据库不完整"},
    {R::kdbxUnknownArgon2Version, u"该 KeePass 数据库使用了未知的 Argon2 版本"},
    {R::kdbxUnknownCompression, u"该 KeePass 数据库使用了未知的压缩方式"},
    {R::kdbxUnpackedTooLarge, u"数据库内容解压后大于 {size} MiB"},
    {R::kdbxVersionUnsupported, u"不支持 KeePass 数据库版本 {major}.{minor}"},
    {R::keepass1NotSupported, u"不支持 KeePass 1 数据库(.kdb):请先另存为 KDBX"},
    {R::keyFileChecksumMismatch, u"密钥文件已损坏:校验和不符"},
    {R::keyFileHasNoKey, u"密钥文件中没有密钥数据"},
    {R::keyFileKeyDamaged, u"密钥文件的密钥数据已损坏"},
    {R::keyFileVersionUnsupported, u"不支持该密钥文件的版本"},
    {R::lastpassMalformed, u"LastPass CSV 格式有误", "detail"},
    {R::notA1pifExport, u"不是 1PIF 导出文件:没有可读取的记录"},
    {R::notA1puxArchive, u"不是 1PUX 归档:缺少 export.data"},
    {R::notABackup, u"这不是 Pelmora 备份"},
    {R::notABitwardenExport, u"不是 Bitwarden JSON 导出文件"},
    {R::notAKdbxFile, u"该文件不是 KeePass 数据库"},
    {R::notALastpassExport, u"不是 LastPass CSV 导出文件:缺少 url 与 name 列"},
    {R::notAShare, u"这不是 Pelmora 分享"},
    {R::notAZip, u"{archive}:不是 zip 归档"},
    {R::onepuxDataTooLarge, u"1PUX 的 export.data 大于 256 MiB"},
    {R::onepuxListsNoAccounts, u"不是 1PUX 归档:export.data 中没有账户"},
    {R::shareDamaged, u"分享已损坏"},
    {R::shareExpired, u"分享已过期 — 请让对方重新分享"},
    {R::shareKeyPrefix, u"分享密钥应以 {prefix} 开头"},
    {R::shareLifetimeUnknown, u"分享的有效期只能是 15 分钟、1 小时、1 天或 7 天"},
    {R::twofishUnavailable, u"Twofish 加密算法不可用"},
    {R::zipCompressionUnsupported, u"{archive}:不支持的压缩方式"},
    {R::zipDamaged, u"{archive}:归档已损坏", "detail"},
    {R::zipEncrypted, u"{archive}:不支持加密的归档"},
    {R::zipEntryEncrypted, u"{entry}:不支持加密的归档条目"},
    {R::zipOutOfMemory, u"{archive}:内存不足"},
    {R::zipTooLargeUnpacked, u"zip:解压后超过 {size} MiB"},
    {R::zipTooManyEntries, u"zip:条目超过 {count} 个"},
    {R::zlibUnavailable, u"zlib 不可用"},
    {R::autofillOnlyHttp, u"只能填充 http 与 https 网址"},
    {R::biometricKeyDamaged, u"存储的生物识别密钥已损坏"},
    {R::biometricSecretInvalid, u"生物识别解锁密钥无效"},
    {R::biometricUnlockNotEnabled, u"尚未开启生物识别解锁"},
    {R::breachAddressHasQuery, u"泄露查询服务的地址不能带查询参数、片段或空格"},
    {R::breachAddressInvalid, u"泄露查询服务的地址不是有效的网址"},
    {R::breachAddressNoScheme, u"泄露查询服务的地址缺少协议"},
    {R::breachAddressNotHttps, u"泄露查询服务的地址必须使用 https"},
    {R::breachCheckFailed, u"无法向泄露查询服务检查密码", "detail"},
    {R::coreShuttingDown, u"核心正在关闭"},
    {R::customSetNotPrintable, u"自定义字符集只能包含可打印的 ASCII 字符"},
    {R::customSetTooSmall, u"自定义字符集至少需要两个不同的字符"},
    {R::generatorDidNotConverge, u"密码生成器未能得出结果"},
    {R::hmacFailed, u"HMAC 计算失败"},
    {R::noAccountKeyToWrap, u"没有可封装的账户密钥"},
    {R::noCharacterClass, u"请至少选择一类字符"},
    {R::notASha1Digest, u"不是 SHA-1 摘要"},
    {R::notAValidItemId, u"条目 ID 无效"},
    {R::otpAlgorithmUnsupported, u"不支持的一次性密码算法“{algorithm}”"},
    {R::otpHotpUnsupported, u"不支持基于计数器的(HOTP)一次性密码"},
    {R::otpSecretEmpty, u"一次性密码的密钥为空"},
    {R::otpSecretNotBase32, u"一次性密码的密钥不是有效的 Base32"},
    {R::otpSettingEmpty, u"一次性密码设置为空"},
    {R::otpSettingUnreadable, u"一次性密码设置既不是 Base32,也不是 otpauth URI"},
    {R::otpSettingUnsupported, u"不支持的一次性密码{setting}“{value}”(允许 {min} 到 {max})"},
    {R::otpUriBadParameter, u"otpauth URI 中有格式错误的参数"},
    {R::otpUriHasNoSecret, u"otpauth URI 中没有密钥"},
    {R::otpUriNotTotp, u"otpauth URI 不是 totp 类型"},
    {R::passphraseHasNoWords, u"密码短语至少需要一个单词"},
    {R::passphraseTooLong, u"密码短语最多 {max} 个单词"},
    {R::passwordLengthTooShort, u"密码长度至少为 1"},
    {R::passwordTooLong, u"密码长度最多为 {max}"},
    {R::separatorTooLong, u"分隔符过长"},
    {R::sha1Failed, u"SHA-1 计算失败"},
    {R::socketAlreadyServed, u"另一个实例已在提供该套接字"},
    {R::socketDirectoryForeign, u"套接字目录属于其他用户"},
    {R::socketDirectoryNotAbsolute, u"套接字目录必须是绝对路径"},
    {R::socketDirectoryNotCreated, u"无法创建套接字目录", "detail"},
    {R::socketDirectoryNotDirectory, u"套接字目录不是目录"},
    {R::socketDirectoryNotInspected, u"无法检查套接字目录", "detail"},
    {R::socketDirectoryNotRestricted, u"无法限制套接字目录的权限", "detail"},
    {R::socketNeedsGate, u"套接字需要密钥状态检查"},
    {R::socketNotCreated, u"无法创建套接字", "detail"},
    {R::socketNotListening, u"无法在套接字上监听", "detail"},
    {R::socketPathTaken, u"套接字的位置上有一个不是套接字的文件"},
    {R::socketPathTooLong, u"套接字路径过长"},
    {R::tooFewForClasses, u"长度为 {length} 的密码放不下所选的全部 {count} 类字符"},
    {R::unsupportedOptionalArgument, u"不支持的可选参数"},
    {R::vaultLocked, u"保险库已锁定"},
    {R::wakeEventNotCreated, u"无法创建唤醒事件", "detail"},
    {R::xdgRuntimeDirNotAbsolute, u"XDG_RUNTIME_DIR 没有设为绝对路径"},
    // The command-line tool setting up the browser's and the assistant's hosts.
    {R::toolChromeIdInvalid, u"“{id}”不是 Chrome 扩展 ID(32 个 a–p 的字母)"},
    {R::toolConfigNotObject, u"{file} 不是 JSON 对象;请修正或移走后重试"},
    {R::toolFileNotRead, u"无法读取 {file}"},
    {R::toolFileTooLarge, u"{file} 过大"},
    {R::toolFirefoxIdInvalid, u"“{id}”不是 Firefox 扩展 ID(name@domain,或花括号中的 UUID)"},
    {R::toolFolderNotWritable, u"无法在 {folder} 中写入", "detail"},
    {R::toolHomeNotAbsolute, u"HOME 没有设为绝对路径"},
    {R::toolMcpServersNotObject, u"{file} 中的 mcpServers 不是对象;请修正后重试"},
    {R::toolNoExtensionNamed, u"没有指定浏览器扩展(--chrome-extension-id 或 --firefox-extension-id);什么也没有写入"},
    {R::toolNotAFile, u"{file} 不是文件"},
    {R::toolOwnPathUnknown, u"命令行工具找不到自己的路径"},
    {R::toolWritableByOthers, u"{file} 可被其他用户修改;请先修正其权限(chmod go-w)"},
    {R::toolWrote, u"已写入 {file}"},
    {R::toolWroteRestartAssistant, u"已写入 {file};重启 Claude Desktop 后生效"},
};

// The app's own words that reasons carry as arguments.
const struct {
    // Compared whole and case-sensitively with an argument: "host" matches, "Host" and "host name"
    // do not.
    const char16_t* word;
    // The setting names repeat the wordings of the R::setting rows in kForms, so a name changed in
    // one table needs the same change in the other to read alike in both. A row whose Chinese form
    // is a Latin name still has an effect: the id "webdav" is shown as "WebDAV".
    const char16_t* zh;
} kArgumentWords[] = {
    // What an id names.
    {u"item", u"条目"},
    {u"vault", u"保险库"},
    {u"attachment", u"附件"},
    {u"shared vault", u"共享保险库"},
    // The settings of a sync destination or sign-in.
    {u"host", u"主机"},
    {u"port", u"端口"},
    {u"pairingCode", u"配对码"},
    {u"certificateId", u"证书指纹"},
    {u"folder", u"文件夹"},
    {u"url", u"服务器地址"},
    {u"user", u"用户名"},
    {u"endpoint", u"端点地址"},
    {u"region", u"区域"},
    {u"bucket", u"存储桶"},
    {u"accessKeyId", u"访问密钥 ID"},
    {u"secretAccessKey", u"秘密访问密钥"},
    {u"apiUrl", u"接口地址"},
    {u"contentUrl", u"内容地址"},
    {u"downloadUrl", u"下载地址"},
    {u"authorizeUrl", u"授权地址"},
    {u"tokenUrl", u"令牌地址"},
    // Sync providers by their ids.
    {u"dropbox", u"Dropbox"},
    {u"onedrive", u"OneDrive"},
    {u"webdav", u"WebDAV"},
    {u"s3", u"S3"},
    {u"lan", u"局域网同步"},
    {u"local", u"本地文件夹"},
    // One-time-password settings.
    {u"digit count", u"位数"},
    {u"period", u"周期"},
    // The import formats a parser names.
    {u"Bitwarden export", u"Bitwarden 导出文件"},
    {u"1PIF record", u"1PIF 记录"},
    {u"1PUX export.data", u"1PUX 的 export.data"},
};

// Finds the table row of an id, or null when the table has none, which callers must test for. The
// pointer refers into kForms and stays valid for the life of the program.
const ReasonForm* formOf(wire::ReasonId id)
{
    // Built by the first call and only read after that. The language initialises a local static
    // once even when several threads arrive together, so the lookup needs no lock. The hash also
    // leaves the table free to keep its order by area, since no search depends on sorted rows.
    static const QHash<int, const ReasonForm*> byId = [] {
        QHash<int, const ReasonForm*> map;
        // The loop variable must be a reference: its address is stored, and the address of a copy
        // would dangle after each round.
        for (const ReasonForm& f : kForms)
            map.insert(static_cast<int>(f.id), &f);
        return map;
    }();
    return byId.value(static_cast<int>(id), nullptr);
}

// Arguments a person named (an item's title, a file's name, an id) are
// theirs, whatever words they happen to be.
bool isNamedByPerson(QStringView slot)
{
    // The test is on the slot's name in the form, not on the argument's content. A file called
    // "port" in {file} stays "port", while "port" in {setting} becomes "端口". Likewise "folder"
    // here is a slot, whereas "folder" in kArgumentWords is a value, so the two do not clash. A
    // new slot that carries a person's own text needs its name added here, or a text that happens
    // to equal a listed word would be translated.
    return slot == u"title" || slot == u"file" || slot == u"folder" || slot == u"uuid" || slot == u"id";
}

// Words one argument for a sentence. For Chinese it tries the word table, then the byte-size
// pattern, and otherwise returns the argument untouched, so numbers, paths and unknown words pass
// through. It does not know which slot the argument fills; a caller with a slot named by a person
// must skip it, as filled does.
QString argumentText(bool zh, const QString& arg)
{
    if (!zh)
        return arg;
    // The first match wins, so a word listed twice would only ever use its upper row.
    for (const auto& w : kArgumentWords)
        if (arg == QStringView(w.word))
            return QString::fromUtf16(w.zh);
    // A size the core gives in bytes.
    static const QLatin1String bytes(" bytes");
    // The suffix includes its leading space, so "64 bytes" qualifies and "64bytes" does not.
    if (arg.endsWith(bytes)) {
        // Cuts the six characters of the suffix: "1048576 bytes" leaves "1048576". The view points
        // into arg, which outlives it here, so nothing is copied until the result is built.
        const QStringView count = QStringView(arg).chopped(bytes.size());
        // Only a plain run of digits counts as a size, so "1.5 bytes" stays as it came. The empty
        // test is needed because all_of is true for an empty range, which would turn a bare "
        // bytes" into a size without a number.
        if (!count.isEmpty() && std::all_of(count.begin(), count.end(), [](QChar c) { return c.isDigit(); }))
            return count.toString() + QStringLiteral(" 字节");
    }
    return arg;
}

// The form with each {name} replaced once by its argument: an argument
// holding "{x}" stays as it is.
QString filled(QStringView form, const std::vector<std::string_view>& names, const QStringList& args, bool zh)
{
    // With the names stored and expected and the arguments 3 and 5, the form "版本冲突:已存版本
    // {stored},预期版本 {expected}" comes out as "版本冲突:已存版本 3,预期版本 5". The scan moves over the form
    // alone and writes to this separate string, which is why inserted text is not searched for
    // slots.
    QString out;
    qsizetype i = 0;
    while (i < form.size()) {
        if (form[i] == u'{') {
            // The search starts at the opening brace, so a hit lies beyond i. No hit gives -1, the
            // test below fails, and the brace is copied like an ordinary character: an unclosed
            // "{" loses no text.
            const qsizetype close = form.indexOf(u'}', i);
            if (close > i) {
                // Takes the text between the braces: for "{item}" starting at i = 3, close is 8
                // and mid(4, 4) gives "item".
                const QString name = form.mid(i + 1, close - i - 1).toString();
                // names and args are parallel lists: the position of a name is the position of its
                // argument.
                for (std::size_t n = 0; n < names.size(); ++n) {
                    // The size goes along because a string_view need not be zero-terminated. The
                    // name is compared as Latin-1, which fits plain ASCII names.
                    if (name == QLatin1String(names[n].data(), static_cast<qsizetype>(names[n].size()))) {
                        // A reason may carry fewer arguments than it has names. Indexing past the
                        // end of the list is not allowed, so such a slot is left empty and the
                        // rest of the sentence still appears.
                        if (static_cast<qsizetype>(n) < args.size()) {
                            const QString& arg = args[static_cast<qsizetype>(n)];
                            out += isNamedByPerson(name) ? arg : argumentText(zh, arg);
                        }
                        // Ends only the search through the names. Without it a name listed twice
                        // would insert text twice.
                        break;
                    }
                }
                // Skips the whole slot whether or not it was filled, so an unknown name disappears
                // instead of showing its braces on screen.
                i = close + 1;
                continue;
            }
        }
        out += form[i];
        ++i;
    }
    return out;
}

} // namespace

// Builds the sentence for a reason id. The result is empty only for the id none. Any other id
// yields a value, though not necessarily a Chinese one: with zh set it may be the English
// fallback. Callers that add their own words with value_or therefore see them only when there was
// no reason id at all.
std::optional<QString> reasonText(bool zh, wire::ReasonId id, const QStringList& args)
{
    if (id == wire::ReasonId::none)
        return std::nullopt;
    // The names come from the catalogue for both languages, so the slots of a Chinese row must use
    // the catalogue's spelling.
    const std::vector<std::string_view> names = wire::reasonArgumentNames(id);
    if (zh) {
        // A missing row is not an error here: control goes on to the English wording.
        if (const ReasonForm* f = formOf(id))
            return filled(QStringView(f->zh), names, args, true);
    }
    const std::string_view wording = wire::reasonWording(id);
    // Passes false even when zh is set: the fallback sentence is English, so its arguments stay
    // English too instead of mixing the languages. The temporary QString lives until filled
    // returns, which keeps the view of it valid, and the result owns its text.
    return filled(QString::fromUtf8(wording.data(), static_cast<qsizetype>(wording.size())), names, args, false);
}

// Only the reason and its arguments are read. A caller that wants the failure's own words as a
// fallback adds them with value_or, as authErrorMessage does.
std::optional<QString> reasonText(bool zh, const CoreFailure& failure)
{
    return reasonText(zh, failure.reason, failure.args);
}

// Gives other code the argument wording without a form. No slot name is known here, so the
// exemption for text named by a person does not apply: "item" becomes "条目" even if it is
// somebody's title.
QString reasonArgumentText(bool zh, const QString& arg) { return argumentText(zh, arg); }

// For a reason that arrives as bare words. They are parsed back into an id and arguments and
// worded again, so a recognised message follows the interface language; words with no recognised
// reason come back exactly as given.
QString coreWordsText(bool zh, const QString& words)
{
    // The kind has to be given to build a failure but has no effect on the text, since reasonText
    // does not read it. toStdString encodes as UTF-8, so names outside ASCII survive the
    // conversion.
    const CoreFailure failure = coreFailureFromWords(CoreErrorKind::internal, words.toStdString());
    return reasonText(zh, failure).value_or(words);
}

// Words a tool's printed output line by line. Each line that is not blank is treated as a reason
// of its own, so an unknown line stays in its own words while its neighbours are translated, and
// the order is kept. Output without such lines gives an empty text and leaves allKnown at its
// initial value.
ToolOutputText toolOutputText(bool zh, const QString& output)
{
    static const QLatin1String toolName("pelmora-cli: ");
    ToolOutputText said;
    QStringList lines;
    // The line is a copy on purpose, as the body trims and cuts it. SkipEmptyParts drops the gaps
    // left by consecutive or trailing newlines.
    for (QString line : output.split(u'\n', Qt::SkipEmptyParts)) {
        // Trimming comes before the prefix test so that an indented line still matches. It also
        // removes the carriage return of a Windows line ending, which could otherwise keep the
        // line from being recognised.
        line = line.trimmed();
        if (line.startsWith(toolName))
            line = line.mid(toolName.size());
        // A line of blanks gets past SkipEmptyParts and becomes empty only by trimming. Without
        // this test it would be looked up as a reason and could turn allKnown false.
        if (line.isEmpty())
            continue;
        const CoreFailure reason = coreFailureFromWords(CoreErrorKind::internal, line.toStdString());
        const std::optional<QString> text = reasonText(zh, reason);
        // One unrecognised line makes this false for good, since later lines can only keep it or
        // lower it. An English fallback still counts as known: the flag says that the reason was
        // recognised, not that the text is Chinese.
        said.allKnown = said.allKnown && text.has_value();
        // An unrecognised line is kept without the tool's name in front, so only that prefix is
        // lost.
        lines << text.value_or(line);
    }
    // No newline follows the last line: "a\n\nb\n" with two unrecognised lines gives "a\nb".
    said.text = lines.join(u'\n');
    return said;
}

// Gives the table row of a reason with its slots unfilled, so that a caller can compare them with
// the catalogue's argument names. Unlike reasonText it does not fall back to English: no row means
// no value, which makes a gap in the table visible.
std::optional<ChineseReasonForm> chineseReasonForm(wire::ReasonId id)
{
    const ReasonForm* f = formOf(id);
    if (!f)
        return std::nullopt;
    // Both strings are copies, so the caller holds no pointer into the table. A null leftOut
    // becomes an empty string, which here means that the row declares nothing left out.
    return ChineseReasonForm{QString::fromUtf16(f->zh), f->leftOut ? QString::fromLatin1(f->leftOut) : QString()};
}

} // namespace pelmora::ui
