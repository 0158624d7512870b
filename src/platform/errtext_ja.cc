// The Japanese wording of the system errors a player may meet.
#include <cerrno>

#include "platform/encoding.h"

namespace platform {

namespace {
// Keeps the Japanese wording for common errno values together with the process-wide switch that
// says whether it is wanted. The switch starts off, speak_japanese_errors turns it on, and
// japanese_errors reports it. The lookup does not consult the switch: japanese_errtext answers in
// Japanese either way, so choosing the language is left to the caller.
bool japanese = false;
}  // namespace

void speak_japanese_errors() { japanese = true; }

std::string japanese_errtext(int e) {
  switch (e) {
    case ENOENT:
      return "ファイルまたはフォルダがありません";
    case EACCES:
      return "アクセスが許可されていません";
    case EPERM:
      return "この操作は許可されていません";
    case EEXIST:
      return "同じ名前のものがすでにあります";
    case ENOTDIR:
      return "パスの途中がフォルダではありません";
    case EISDIR:
      return "フォルダです";
    case ENOSPC:
      return "ディスクに空きがありません";
    case EDQUOT:
      return "ディスクの使用量の上限を超えます";
    case EROFS:
      return "読み出し専用のファイルシステムです";
    case EIO:
      return "入出力エラーです";
    case EFBIG:
      return "ファイルが大きすぎます";
    case ENAMETOOLONG:
      return "名前が長すぎます";
    case ELOOP:
      return "シンボリックリンクが多すぎるか、循環しています";
    case EMFILE:
    case ENFILE:
      return "開いているファイルが多すぎます";
    case ENOMEM:
      return "メモリが足りません";
    case EBUSY:
      return "使用中です";
    case ETXTBSY:
      return "実行中のプログラムのファイルです";
    case EXDEV:
      return "別のファイルシステムにあります";
    case EINVAL:
      return "この対象にはできない操作です";
    case EPIPE:
      return "書き出し先のパイプが閉じられています";
    case ENXIO:
    case ENODEV:
      return "デバイスがありません";
    // EWOULDBLOCK has the same value on Linux, so a lock held elsewhere gets this text too.
    case EAGAIN:
      return "今は使えません（しばらくしてからもう一度）";
    case EINTR:
      return "中断されました";
    case EBADF:
      return "ファイルが開かれていません";
    case ESPIPE:
      return "位置を指定して読み書きできない対象です";
    case ENOTEMPTY:
      return "フォルダが空ではありません";
    case EMLINK:
      return "リンクが多すぎます";
    case ETIMEDOUT:
      return "時間切れになりました";
    // EOPNOTSUPP equals ENOTSUP on Linux: this case covers both, and a second label would not
    // compile.
    case ENOTSUP:
      return "この操作には対応していません";
    case ESTALE:
      return "ネットワーク上のファイルが無効になっています";
    case ENOEXEC:
      return "実行できる形式のファイルではありません";
    default:
      return "";
  }
}

bool japanese_errors() { return japanese; }

}  // namespace platform
