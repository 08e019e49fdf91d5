#include "backend/rules/default_rules.h"

namespace vh::backend {

const char* const kDefaultDatabaseRules = R"rules({
  "rules": {
    ".read": "auth != null",
    "users": {
      "$uid": {
        ".write": "auth != null && auth.uid == $uid && newData.exists()",
        ".validate": "newData.hasChildren(['username', 'email']) && (!data.child('todayContent').exists() || newData.child('todayContent').exists()) && (!data.child('lastUploadTime').exists() || newData.child('lastUploadTime').exists()) && (!data.child('dailyUploadLimit').exists() || newData.child('dailyUploadLimit').exists())",
        "username": { ".validate": "newData.isString() && newData.val().length <= 200" },
        "email": { ".validate": "newData.isString() && newData.val().length <= 320" },
        "totalContent": { ".validate": "newData.isNumber() && newData.val() >= 0" },
        "todayContent": {
          ".validate": "newData.isNumber() && newData.val() % 1 == 0 && (newData.val() == (data.exists() ? data.val() : 0) || newData.val() == (data.exists() ? data.val() : 0) + 1 || newData.val() == 0 && (!newData.parent().child('lastUploadTime').exists() || now - newData.parent().child('lastUploadTime').val() > 86399000))"
        },
        "lastUploadTime": {
          ".validate": "newData.isNumber() && (newData.val() == now || (data.exists() ? newData.val() == data.val() : newData.val() == -1))"
        },
        "dailyUploadLimit": {
          ".validate": "newData.isNumber() && newData.val() % 1 == 0 && newData.val() >= 0 && newData.val() <= (data.exists() ? data.val() : 10)"
        },
        "rank": {
          ".write": "auth != null && newData.exists() && data.parent().exists()",
          ".validate": "newData.isNumber() && newData.val() >= 0 && (data.exists() ? newData.val() <= data.val() + 4 && newData.val() >= data.val() - 4 : newData.val() <= 4)"
        },
        "$other": { ".validate": false }
      }
    },
    "content": {
      "total_count": {
        ".write": "auth != null && newData.exists()",
        ".validate": "newData.isNumber() && newData.val() == (data.exists() ? data.val() + 1 : 1)"
      },
      "available_count": {
        ".write": "auth != null && newData.exists()",
        ".validate": "newData.isNumber() && newData.val() >= 0 && newData.val() <= root.child('content/total_count').val()"
      },
      "ids": {
        ".write": "auth != null && (newData.exists() || !data.child('1').exists())",
        ".validate": "newData.hasChild('0')",
        "$position": {
          ".validate": "$position.matches(/^(0|[1-9][0-9]*)$/) && newData.isNumber() && newData.val() % 1 == 0 && newData.val() >= 1 && newData.val() <= root.child('content/total_count').val()"
        }
      },
      "List": {
        ".indexOn": ["creatorID", "indexNumber", "rank", "contentName"],
        "$contentID": {
          ".write": "auth != null && $contentID.beginsWith(auth.uid + '_') && (newData.exists() ? newData.child('creatorID').val() == auth.uid && (!data.exists() || data.child('creatorID').val() == auth.uid) : data.child('creatorID').val() == auth.uid)",
          ".validate": "newData.hasChildren(['indexNumber', 'contentID', 'contentName', 'creatorID', 'creatorName']) && (!data.child('rating').exists() || newData.child('rating').exists()) && (!data.child('ratingCount').exists() || newData.child('ratingCount').exists()) && (!data.child('rank').exists() || newData.child('rank').exists()) && (data.exists() || root.child('users/' + auth.uid).exists() && (!root.child('users/' + auth.uid + '/todayContent').exists() || root.child('users/' + auth.uid + '/todayContent').val() < (root.child('users/' + auth.uid + '/dailyUploadLimit').exists() ? root.child('users/' + auth.uid + '/dailyUploadLimit').val() : 10) || !root.child('users/' + auth.uid + '/lastUploadTime').exists() || now - root.child('users/' + auth.uid + '/lastUploadTime').val() > 86399000))",
          "indexNumber": {
            ".validate": "newData.isNumber() && newData.val() >= 1 && newData.val() <= root.child('content/total_count').val() && (!data.exists() || newData.val() == data.val())"
          },
          "contentID": { ".validate": "newData.isString() && newData.val() == $contentID" },
          "contentName": { ".validate": "newData.isString() && newData.val().length <= 200" },
          "creatorID": { ".validate": "newData.isString()" },
          "creatorName": {
            ".validate": "newData.isString() && newData.val().length <= 200"
          },
          "filePathes": {
            "$index": {
              ".validate": "newData.isString() && newData.val().beginsWith('Levels/' + newData.parent().parent().child('creatorID').val() + '/')"
            }
          },
          "previewPath": {
            ".validate": "newData.isString() && (newData.val() == '' || newData.val().beginsWith('Levels/' + newData.parent().child('creatorID').val() + '/'))"
          },
          "rating": {
            ".write": "auth != null && newData.exists() && data.parent().exists()",
            ".validate": "newData.isNumber() && newData.val() % 1 == 0 && (newData.val() == (data.exists() ? data.val() : 0) || data.parent().exists() && root.child('ratings/' + $contentID + '/' + auth.uid + '/rating').isNumber() && newData.val() - (data.exists() ? data.val() : 0) <= root.child('ratings/' + $contentID + '/' + auth.uid + '/rating').val() && newData.val() - (data.exists() ? data.val() : 0) >= root.child('ratings/' + $contentID + '/' + auth.uid + '/rating').val() - 5)"
          },
          "ratingCount": {
            ".write": "auth != null && newData.exists() && data.parent().exists()",
            ".validate": "newData.isNumber() && (newData.val() == (data.exists() ? data.val() : 0) || data.parent().exists() && root.child('ratings/' + $contentID + '/' + auth.uid + '/rating').isNumber() && newData.val() == (data.exists() ? data.val() : 0) + 1)"
          },
          "rank": {
            ".write": "auth != null && newData.exists() && data.parent().exists()",
            ".validate": "newData.isNumber() && newData.val() % 1 == 0 && (newData.val() == (data.exists() ? data.val() : 0) || data.parent().exists() && root.child('ratings/' + $contentID + '/' + auth.uid + '/rating').isNumber() && newData.val() - (data.exists() ? data.val() : 0) <= root.child('ratings/' + $contentID + '/' + auth.uid + '/rating').val() - 1 && newData.val() - (data.exists() ? data.val() : 0) >= root.child('ratings/' + $contentID + '/' + auth.uid + '/rating').val() - 5)"
          },
          "$other": { ".validate": false }
        }
      },
      "$other": { ".validate": false }
    },
    "ratings": {
      "$contentID": {
        ".write": "auth != null && !newData.exists() && $contentID.beginsWith(auth.uid + '_')",
        ".validate": "$contentID.matches(/^[A-Za-z0-9]+_./)",
        "$uid": {
          ".write": "auth != null && auth.uid == $uid",
          ".validate": "newData.hasChildren(['rating'])",
          "rating": { ".validate": "newData.isNumber() && newData.val() >= 1 && newData.val() <= 5 && newData.val() % 1 == 0" },
          "$other": { ".validate": false }
        }
      }
    },
    "reports": {
      "$contentID": {
        "$uid": {
          ".write": "auth != null && auth.uid == $uid && !data.exists() && newData.exists() && root.child('content/List/' + $contentID).exists()",
          ".validate": "newData.hasChildren(['reason', 'time'])",
          "reason": { ".validate": "newData.isString() && newData.val().matches(/^(offensive|broken|spam|copied|other)$/)" },
          "time": { ".validate": "newData.isNumber() && newData.val() == now" },
          "$other": { ".validate": false }
        }
      }
    },
    "serverTime": {
      "$uid": {
        ".write": "auth != null && auth.uid == $uid",
        "time": { ".validate": "newData.isNumber() && newData.val() == now" },
        "$other": { ".validate": false }
      }
    },
    "$other": { ".validate": false }
  }
}
)rules";

const char* const kDefaultStorageRules = R"rules(rules_version = '2';
service firebase.storage {
  match /b/{bucket}/o {
    // Level files: anyone signed in reads them; only the uploader writes or deletes under their
    // own id, one file at a time of at most 10 MiB.
    match /Levels/{userId}/{allPaths=**} {
      allow read: if request.auth != null;
      allow write: if request.auth != null && request.auth.uid == userId
                   && (request.resource == null || request.resource.size <= 10 * 1024 * 1024);
    }
  }
}
)rules";

}  // namespace vh::backend
