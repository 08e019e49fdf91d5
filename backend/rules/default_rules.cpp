#include "backend/rules/default_rules.h"

namespace vh::backend {

const char* const kDefaultDatabaseRules = R"rules({
  "rules": {
    "users": {
      "$uid": {
        ".read": "auth != null && auth.uid == $uid",
        ".write": "auth != null && auth.uid == $uid && newData.exists()",
        ".validate": "newData.hasChildren(['username', 'email']) && (!data.child('totalContent').exists() || newData.child('totalContent').exists()) && (!data.child('rank').exists() || newData.child('rank').exists()) && (!data.child('todayContent').exists() || newData.child('todayContent').exists()) && (!data.child('lastUploadTime').exists() || newData.child('lastUploadTime').exists()) && (!data.child('dailyUploadLimit').exists() || newData.child('dailyUploadLimit').exists())",
        "username": {
          ".read": "auth != null",
          ".validate": "newData.isString() && newData.val().length <= 200 && !newData.val().matches(/[\\x00-\\x1f\\x7f]/)"
        },
        "email": {
          ".validate": "newData.isString() && newData.val().length <= 320"
        },
        "totalContent": {
          ".validate": "newData.isNumber() && newData.val() % 1 == 0 && (newData.val() == (data.exists() ? data.val() : 0) || (!root.child('content/List/' + newData.parent().parent().parent().child('moves/' + auth.uid + '/contentID').val()).exists() && newData.parent().parent().parent().child('content/List/' + newData.parent().parent().parent().child('moves/' + auth.uid + '/contentID').val()).exists()) && newData.val() == (data.exists() ? data.val() : 0) + 1)"
        },
        "todayContent": {
          ".validate": "newData.isNumber() && newData.val() % 1 == 0 && (newData.val() == (data.exists() ? data.val() : 0) || newData.val() == 0 && (data.exists() ? data.val() : 0) >= (data.parent().child('dailyUploadLimit').exists() ? data.parent().child('dailyUploadLimit').val() : 10) && (!data.parent().child('lastUploadTime').exists() || now - data.parent().child('lastUploadTime').val() > 86399000) || (!root.child('content/List/' + newData.parent().parent().parent().child('moves/' + auth.uid + '/contentID').val()).exists() && newData.parent().parent().parent().child('content/List/' + newData.parent().parent().parent().child('moves/' + auth.uid + '/contentID').val()).exists()) && ((data.exists() ? data.val() : 0) < (data.parent().child('dailyUploadLimit').exists() ? data.parent().child('dailyUploadLimit').val() : 10) ? newData.val() == (data.exists() ? data.val() : 0) + 1 : (!data.parent().child('lastUploadTime').exists() || now - data.parent().child('lastUploadTime').val() > 86399000) && newData.val() == 1))"
        },
        "lastUploadTime": {
          ".validate": "newData.isNumber() && newData.val() % 1 == 0 && (newData.val() == (data.exists() ? data.val() : -1) || (!root.child('content/List/' + newData.parent().parent().parent().child('moves/' + auth.uid + '/contentID').val()).exists() && newData.parent().parent().parent().child('content/List/' + newData.parent().parent().parent().child('moves/' + auth.uid + '/contentID').val()).exists()) && newData.val() == now)"
        },
        "dailyUploadLimit": {
          ".validate": "newData.isNumber() && newData.val() % 1 == 0 && newData.val() >= 0 && newData.val() <= (data.exists() ? data.val() : 10)"
        },
        "rank": {
          ".read": "auth != null",
          ".write": "auth != null && newData.exists() && data.parent().exists()",
          ".validate": "newData.isNumber() && newData.val() % 1 == 0 && newData.val() >= 0 && (newData.val() == (data.exists() ? data.val() : 0) || root.child('content/List/' + newData.parent().parent().parent().child('moves/' + auth.uid + '/contentID').val() + '/creatorID').val() == $uid && newData.val() == ((data.exists() ? data.val() : 0) + (newData.parent().parent().parent().child('ratings/' + newData.parent().parent().parent().child('moves/' + auth.uid + '/contentID').val() + '/' + auth.uid + '/rating').exists() ? newData.parent().parent().parent().child('ratings/' + newData.parent().parent().parent().child('moves/' + auth.uid + '/contentID').val() + '/' + auth.uid + '/rating').val() : 3) - (root.child('ratings/' + newData.parent().parent().parent().child('moves/' + auth.uid + '/contentID').val() + '/' + auth.uid + '/rating').exists() ? root.child('ratings/' + newData.parent().parent().parent().child('moves/' + auth.uid + '/contentID').val() + '/' + auth.uid + '/rating').val() : 3) < 0 ? 0 : (data.exists() ? data.val() : 0) + (newData.parent().parent().parent().child('ratings/' + newData.parent().parent().parent().child('moves/' + auth.uid + '/contentID').val() + '/' + auth.uid + '/rating').exists() ? newData.parent().parent().parent().child('ratings/' + newData.parent().parent().parent().child('moves/' + auth.uid + '/contentID').val() + '/' + auth.uid + '/rating').val() : 3) - (root.child('ratings/' + newData.parent().parent().parent().child('moves/' + auth.uid + '/contentID').val() + '/' + auth.uid + '/rating').exists() ? root.child('ratings/' + newData.parent().parent().parent().child('moves/' + auth.uid + '/contentID').val() + '/' + auth.uid + '/rating').val() : 3)))"
        },
        "$other": {
          ".validate": false
        }
      }
    },
    "content": {
      ".read": "auth != null",
      "total_count": {
        ".write": "auth != null && newData.exists()",
        ".validate": "newData.isNumber() && newData.val() == (data.exists() ? data.val() : 0) + 1 && (!root.child('content/List/' + newData.parent().parent().child('moves/' + auth.uid + '/contentID').val()).exists() && newData.parent().parent().child('content/List/' + newData.parent().parent().child('moves/' + auth.uid + '/contentID').val()).exists()) && newData.parent().parent().child('content/List/' + newData.parent().parent().child('moves/' + auth.uid + '/contentID').val() + '/indexNumber').val() == newData.val()"
      },
      "available_count": {
        ".write": "auth != null && newData.exists()",
        ".validate": "newData.isNumber() && newData.val() % 1 == 0 && newData.val() >= 0 && (newData.val() == (data.exists() ? data.val() : 0) || (!root.child('content/List/' + newData.parent().parent().child('moves/' + auth.uid + '/contentID').val()).exists() && newData.parent().parent().child('content/List/' + newData.parent().parent().child('moves/' + auth.uid + '/contentID').val()).exists()) && newData.val() == (data.exists() ? data.val() : 0) + 1 || (root.child('content/List/' + newData.parent().parent().child('moves/' + auth.uid + '/contentID').val() + '/creatorID').val() == auth.uid && !newData.parent().parent().child('content/List/' + newData.parent().parent().child('moves/' + auth.uid + '/contentID').val()).exists()) && newData.val() == (data.exists() ? data.val() : 0) - 1)"
      },
      "ids": {
        ".indexOn": ".value",
        "$position": {
          ".write": "auth != null && $position.matches(/^(0|[1-9][0-9]*)$/) && ((!root.child('content/List/' + newData.parent().parent().parent().child('moves/' + auth.uid + '/contentID').val()).exists() && newData.parent().parent().parent().child('content/List/' + newData.parent().parent().parent().child('moves/' + auth.uid + '/contentID').val()).exists()) && !data.exists() && $position == newData.parent().parent().parent().child('moves/' + auth.uid + '/position').val() && $position == newData.parent().parent().parent().child('moves/' + auth.uid + '/end').val() && (!root.child('content/ids/' + newData.parent().parent().parent().child('moves/' + auth.uid + '/end').val()).exists() && (!newData.parent().parent().parent().child('moves/' + auth.uid + '/last').exists() || root.child('content/ids/' + newData.parent().parent().parent().child('moves/' + auth.uid + '/last').val()).exists())) && newData.val() == newData.parent().parent().parent().child('content/List/' + newData.parent().parent().parent().child('moves/' + auth.uid + '/contentID').val() + '/indexNumber').val() || (root.child('content/List/' + newData.parent().parent().parent().child('moves/' + auth.uid + '/contentID').val() + '/creatorID').val() == auth.uid && !newData.parent().parent().parent().child('content/List/' + newData.parent().parent().parent().child('moves/' + auth.uid + '/contentID').val()).exists()) && (!root.child('content/ids/' + newData.parent().parent().parent().child('moves/' + auth.uid + '/end').val()).exists() && (!newData.parent().parent().parent().child('moves/' + auth.uid + '/last').exists() || root.child('content/ids/' + newData.parent().parent().parent().child('moves/' + auth.uid + '/last').val()).exists())) && root.child('content/ids/' + newData.parent().parent().parent().child('moves/' + auth.uid + '/position').val()).val() == root.child('content/List/' + newData.parent().parent().parent().child('moves/' + auth.uid + '/contentID').val() + '/indexNumber').val() && ($position == newData.parent().parent().parent().child('moves/' + auth.uid + '/position').val() && (newData.parent().parent().parent().child('moves/' + auth.uid + '/last').val() == $position ? !newData.exists() : newData.val() == root.child('content/ids/' + newData.parent().parent().parent().child('moves/' + auth.uid + '/last').val()).val() && !newData.parent().parent().parent().child('content/ids/' + newData.parent().parent().parent().child('moves/' + auth.uid + '/last').val()).exists()) || $position == newData.parent().parent().parent().child('moves/' + auth.uid + '/last').val() && newData.parent().parent().parent().child('moves/' + auth.uid + '/last').val() != newData.parent().parent().parent().child('moves/' + auth.uid + '/position').val() && !newData.exists()))",
          ".validate": "newData.isNumber() && newData.val() % 1 == 0 && newData.val() >= 1"
        }
      },
      "List": {
        ".indexOn": [
          "creatorID",
          "indexNumber",
          "rank",
          "contentName"
        ],
        "$contentID": {
          ".write": "auth != null && $contentID.beginsWith(auth.uid + '_') && (newData.exists() ? newData.child('creatorID').val() == auth.uid && (!data.exists() || data.child('creatorID').val() == auth.uid) : data.child('creatorID').val() == auth.uid && newData.parent().parent().parent().child('moves/' + auth.uid + '/contentID').val() == $contentID && !newData.parent().parent().parent().child('ratings/' + $contentID).exists() && root.child('content/ids/' + newData.parent().parent().parent().child('moves/' + auth.uid + '/position').val()).val() == data.child('indexNumber').val() && (!root.child('content/ids/' + newData.parent().parent().parent().child('moves/' + auth.uid + '/end').val()).exists() && (!newData.parent().parent().parent().child('moves/' + auth.uid + '/last').exists() || root.child('content/ids/' + newData.parent().parent().parent().child('moves/' + auth.uid + '/last').val()).exists())) && newData.parent().parent().parent().child('content/available_count').val() == (root.child('content/available_count').exists() ? root.child('content/available_count').val() : 0) - 1 && (newData.parent().parent().parent().child('moves/' + auth.uid + '/last').val() == newData.parent().parent().parent().child('moves/' + auth.uid + '/position').val() ? !newData.parent().parent().parent().child('content/ids/' + newData.parent().parent().parent().child('moves/' + auth.uid + '/position').val()).exists() : newData.parent().parent().parent().child('content/ids/' + newData.parent().parent().parent().child('moves/' + auth.uid + '/position').val()).val() == root.child('content/ids/' + newData.parent().parent().parent().child('moves/' + auth.uid + '/last').val()).val() && !newData.parent().parent().parent().child('content/ids/' + newData.parent().parent().parent().child('moves/' + auth.uid + '/last').val()).exists()))",
          ".validate": "newData.hasChildren(['indexNumber', 'contentID', 'contentName', 'creatorID', 'creatorName']) && (!data.child('rating').exists() || newData.child('rating').exists()) && (!data.child('ratingCount').exists() || newData.child('ratingCount').exists()) && (!data.child('rank').exists() || newData.child('rank').exists()) && (data.exists() || root.child('users/' + auth.uid).exists() && newData.parent().parent().parent().child('moves/' + auth.uid + '/contentID').val() == $contentID && newData.parent().parent().parent().child('users/' + auth.uid + '/totalContent').val() == (root.child('users/' + auth.uid + '/totalContent').exists() ? root.child('users/' + auth.uid + '/totalContent').val() : 0) + 1 && newData.parent().parent().parent().child('users/' + auth.uid + '/lastUploadTime').val() == now && ((root.child('users/' + auth.uid + '/todayContent').exists() ? root.child('users/' + auth.uid + '/todayContent').val() : 0) < (root.child('users/' + auth.uid + '/dailyUploadLimit').exists() ? root.child('users/' + auth.uid + '/dailyUploadLimit').val() : 10) ? newData.parent().parent().parent().child('users/' + auth.uid + '/todayContent').val() == (root.child('users/' + auth.uid + '/todayContent').exists() ? root.child('users/' + auth.uid + '/todayContent').val() : 0) + 1 : (!root.child('users/' + auth.uid + '/lastUploadTime').exists() || now - root.child('users/' + auth.uid + '/lastUploadTime').val() > 86399000) && newData.parent().parent().parent().child('users/' + auth.uid + '/todayContent').val() == 1) && newData.parent().parent().parent().child('content/total_count').val() == (root.child('content/total_count').exists() ? root.child('content/total_count').val() : 0) + 1 && newData.child('indexNumber').val() == newData.parent().parent().parent().child('content/total_count').val() && newData.parent().parent().parent().child('moves/' + auth.uid + '/position').val() == newData.parent().parent().parent().child('moves/' + auth.uid + '/end').val() && (!root.child('content/ids/' + newData.parent().parent().parent().child('moves/' + auth.uid + '/end').val()).exists() && (!newData.parent().parent().parent().child('moves/' + auth.uid + '/last').exists() || root.child('content/ids/' + newData.parent().parent().parent().child('moves/' + auth.uid + '/last').val()).exists())) && newData.parent().parent().parent().child('content/ids/' + newData.parent().parent().parent().child('moves/' + auth.uid + '/position').val()).val() == newData.child('indexNumber').val() && newData.parent().parent().parent().child('content/available_count').val() == (root.child('content/available_count').exists() ? root.child('content/available_count').val() : 0) + 1 && !newData.parent().parent().parent().child('ratings/' + $contentID).exists() && newData.child('rating').val() == 0 && newData.child('ratingCount').val() == 0 && newData.child('rank').val() == 0)",
          "indexNumber": {
            ".validate": "newData.isNumber() && newData.val() % 1 == 0 && newData.val() >= 1 && (!data.exists() || newData.val() == data.val())"
          },
          "contentID": {
            ".validate": "newData.isString() && newData.val() == $contentID"
          },
          "contentName": {
            ".validate": "newData.isString() && newData.val().length >= 1 && newData.val().length <= 200 && !newData.val().matches(/[\\x00-\\x1f\\x7f.$#\\[\\]\\/]/)"
          },
          "creatorID": {
            ".validate": "newData.isString() && newData.val() == auth.uid"
          },
          "creatorName": {
            ".validate": "newData.isString() && newData.val() == newData.parent().parent().parent().parent().child('users/' + newData.parent().child('creatorID').val() + '/username').val()"
          },
          "filePathes": {
            ".validate": "newData.hasChildren()",
            "$index": {
              ".validate": "$index.matches(/^([0-9]|[1-5][0-9]|6[0-3])$/) && newData.isString() && newData.val().length <= 1024 && newData.val().beginsWith('Levels/' + newData.parent().parent().child('creatorID').val() + '/' + $contentID + '/')"
            }
          },
          "previewPath": {
            ".validate": "newData.isString() && newData.val().length <= 1024 && (newData.val() == '' || newData.val().beginsWith('Levels/' + newData.parent().child('creatorID').val() + '/' + $contentID + '/'))"
          },
          "rating": {
            ".write": "auth != null && newData.exists() && data.parent().exists()",
            ".validate": "newData.isNumber() && newData.val() % 1 == 0 && newData.val() == (data.exists() ? data.val() : 0) + (newData.parent().parent().parent().parent().child('ratings/' + $contentID + '/' + auth.uid + '/rating').exists() ? newData.parent().parent().parent().parent().child('ratings/' + $contentID + '/' + auth.uid + '/rating').val() : 0) - (root.child('ratings/' + $contentID + '/' + auth.uid + '/rating').exists() ? root.child('ratings/' + $contentID + '/' + auth.uid + '/rating').val() : 0)"
          },
          "ratingCount": {
            ".write": "auth != null && newData.exists() && data.parent().exists()",
            ".validate": "newData.isNumber() && newData.val() % 1 == 0 && newData.val() == (data.exists() ? data.val() : 0) + (newData.parent().parent().parent().parent().child('ratings/' + $contentID + '/' + auth.uid + '/rating').exists() && !root.child('ratings/' + $contentID + '/' + auth.uid + '/rating').exists() ? 1 : 0)"
          },
          "rank": {
            ".write": "auth != null && newData.exists() && data.parent().exists()",
            ".validate": "newData.isNumber() && newData.val() % 1 == 0 && newData.val() == (data.exists() ? data.val() : 0) + (newData.parent().parent().parent().parent().child('ratings/' + $contentID + '/' + auth.uid + '/rating').exists() ? newData.parent().parent().parent().parent().child('ratings/' + $contentID + '/' + auth.uid + '/rating').val() - 3 : 0) - (root.child('ratings/' + $contentID + '/' + auth.uid + '/rating').exists() ? root.child('ratings/' + $contentID + '/' + auth.uid + '/rating').val() - 3 : 0)"
          },
          "$other": {
            ".validate": false
          }
        }
      },
      "$other": {
        ".validate": false
      }
    },
    "ratings": {
      "$contentID": {
        ".write": "auth != null && !newData.exists() && $contentID.beginsWith(auth.uid + '_') && (!newData.parent().parent().child('content/List/' + $contentID).exists() || !root.child('content/List/' + $contentID).exists())",
        ".validate": "$contentID.matches(/^[A-Za-z0-9]+_./)",
        "$uid": {
          ".read": "auth != null && auth.uid == $uid",
          ".write": "auth != null && auth.uid == $uid && newData.exists()",
          ".validate": "newData.hasChildren(['rating'])",
          "rating": {
            ".validate": "newData.isNumber() && newData.val() % 1 == 0 && newData.val() >= 1 && newData.val() <= 5 && root.child('content/List/' + $contentID).exists() && root.child('content/List/' + $contentID + '/creatorID').val() != $uid && newData.parent().parent().parent().parent().child('moves/' + $uid + '/contentID').val() == $contentID && newData.parent().parent().parent().parent().child('content/List/' + $contentID + '/ratingCount').val() == (root.child('content/List/' + $contentID + '/ratingCount').exists() ? root.child('content/List/' + $contentID + '/ratingCount').val() : 0) + (data.exists() ? 0 : 1) && newData.parent().parent().parent().parent().child('content/List/' + $contentID + '/rating').val() == (root.child('content/List/' + $contentID + '/rating').exists() ? root.child('content/List/' + $contentID + '/rating').val() : 0) + newData.val() - (data.exists() ? data.val() : 0) && newData.parent().parent().parent().parent().child('content/List/' + $contentID + '/rank').val() == (root.child('content/List/' + $contentID + '/rank').exists() ? root.child('content/List/' + $contentID + '/rank').val() : 0) + newData.val() - (data.exists() ? data.val() : 3) && (!root.child('users/' + root.child('content/List/' + $contentID + '/creatorID').val()).exists() || newData.parent().parent().parent().parent().child('users/' + root.child('content/List/' + $contentID + '/creatorID').val() + '/rank').val() == ((root.child('users/' + root.child('content/List/' + $contentID + '/creatorID').val() + '/rank').exists() ? root.child('users/' + root.child('content/List/' + $contentID + '/creatorID').val() + '/rank').val() : 0) + newData.val() - (data.exists() ? data.val() : 3) < 0 ? 0 : (root.child('users/' + root.child('content/List/' + $contentID + '/creatorID').val() + '/rank').exists() ? root.child('users/' + root.child('content/List/' + $contentID + '/creatorID').val() + '/rank').val() : 0) + newData.val() - (data.exists() ? data.val() : 3)))"
          },
          "$other": {
            ".validate": false
          }
        }
      }
    },
    "reports": {
      "$contentID": {
        "$uid": {
          ".read": "auth != null && auth.uid == $uid",
          ".write": "auth != null && auth.uid == $uid && auth.token.email_verified == true && !data.exists() && newData.exists() && root.child('content/List/' + $contentID).exists() && newData.parent().parent().parent().child('reportCount/' + $contentID).val() == (root.child('reportCount/' + $contentID).exists() ? root.child('reportCount/' + $contentID).val() : 0) + 1",
          ".validate": "newData.hasChildren(['reason', 'time'])",
          "reason": {
            ".validate": "newData.isString() && newData.val().matches(/^(offensive|broken|spam|copied|other)$/)"
          },
          "time": {
            ".validate": "newData.isNumber() && newData.val() == now"
          },
          "$other": {
            ".validate": false
          }
        }
      }
    },
    "reportCount": {
      ".read": "auth != null",
      "$contentID": {
        ".write": "auth != null && newData.exists()",
        ".validate": "newData.isNumber() && newData.val() == (data.exists() ? data.val() : 0) + 1 && newData.parent().parent().child('reports/' + $contentID + '/' + auth.uid).exists() && !root.child('reports/' + $contentID + '/' + auth.uid).exists()"
      }
    },
    "moves": {
      "$uid": {
        ".read": "auth != null && auth.uid == $uid",
        ".write": "auth != null && auth.uid == $uid && newData.exists()",
        ".validate": "newData.hasChildren(['contentID']) && (!newData.hasChild('end') || (newData.hasChild('last') ? (newData.child('last').val() != newData.child('end').val() && ((newData.child('last').val() + '/').replace('0/', '1/') == newData.child('end').val() + '/' || (newData.child('last').val() + '/').replace('1/', '2/') == newData.child('end').val() + '/' || (newData.child('last').val() + '/').replace('2/', '3/') == newData.child('end').val() + '/' || (newData.child('last').val() + '/').replace('3/', '4/') == newData.child('end').val() + '/' || (newData.child('last').val() + '/').replace('4/', '5/') == newData.child('end').val() + '/' || (newData.child('last').val() + '/').replace('5/', '6/') == newData.child('end').val() + '/' || (newData.child('last').val() + '/').replace('6/', '7/') == newData.child('end').val() + '/' || (newData.child('last').val() + '/').replace('7/', '8/') == newData.child('end').val() + '/' || (newData.child('last').val() + '/').replace('8/', '9/') == newData.child('end').val() + '/' || newData.child('last').val() == '9' && newData.child('end').val() == '10' || (newData.child('last').val() + '/').replace('09/', '10/') == newData.child('end').val() + '/' || (newData.child('last').val() + '/').replace('19/', '20/') == newData.child('end').val() + '/' || (newData.child('last').val() + '/').replace('29/', '30/') == newData.child('end').val() + '/' || (newData.child('last').val() + '/').replace('39/', '40/') == newData.child('end').val() + '/' || (newData.child('last').val() + '/').replace('49/', '50/') == newData.child('end').val() + '/' || (newData.child('last').val() + '/').replace('59/', '60/') == newData.child('end').val() + '/' || (newData.child('last').val() + '/').replace('69/', '70/') == newData.child('end').val() + '/' || (newData.child('last').val() + '/').replace('79/', '80/') == newData.child('end').val() + '/' || (newData.child('last').val() + '/').replace('89/', '90/') == newData.child('end').val() + '/' || newData.child('last').val() == '99' && newData.child('end').val() == '100' || (newData.child('last').val() + '/').replace('099/', '100/') == newData.child('end').val() + '/' || (newData.child('last').val() + '/').replace('199/', '200/') == newData.child('end').val() + '/' || (newData.child('last').val() + '/').replace('299/', '300/') == newData.child('end').val() + '/' || (newData.child('last').val() + '/').replace('399/', '400/') == newData.child('end').val() + '/' || (newData.child('last').val() + '/').replace('499/', '500/') == newData.child('end').val() + '/' || (newData.child('last').val() + '/').replace('599/', '600/') == newData.child('end').val() + '/' || (newData.child('last').val() + '/').replace('699/', '700/') == newData.child('end').val() + '/' || (newData.child('last').val() + '/').replace('799/', '800/') == newData.child('end').val() + '/' || (newData.child('last').val() + '/').replace('899/', '900/') == newData.child('end').val() + '/' || newData.child('last').val() == '999' && newData.child('end').val() == '1000' || (newData.child('last').val() + '/').replace('0999/', '1000/') == newData.child('end').val() + '/' || (newData.child('last').val() + '/').replace('1999/', '2000/') == newData.child('end').val() + '/' || (newData.child('last').val() + '/').replace('2999/', '3000/') == newData.child('end').val() + '/' || (newData.child('last').val() + '/').replace('3999/', '4000/') == newData.child('end').val() + '/' || (newData.child('last').val() + '/').replace('4999/', '5000/') == newData.child('end').val() + '/' || (newData.child('last').val() + '/').replace('5999/', '6000/') == newData.child('end').val() + '/' || (newData.child('last').val() + '/').replace('6999/', '7000/') == newData.child('end').val() + '/' || (newData.child('last').val() + '/').replace('7999/', '8000/') == newData.child('end').val() + '/' || (newData.child('last').val() + '/').replace('8999/', '9000/') == newData.child('end').val() + '/' || newData.child('last').val() == '9999' && newData.child('end').val() == '10000' || (newData.child('last').val() + '/').replace('09999/', '10000/') == newData.child('end').val() + '/' || (newData.child('last').val() + '/').replace('19999/', '20000/') == newData.child('end').val() + '/' || (newData.child('last').val() + '/').replace('29999/', '30000/') == newData.child('end').val() + '/' || (newData.child('last').val() + '/').replace('39999/', '40000/') == newData.child('end').val() + '/' || (newData.child('last').val() + '/').replace('49999/', '50000/') == newData.child('end').val() + '/' || (newData.child('last').val() + '/').replace('59999/', '60000/') == newData.child('end').val() + '/' || (newData.child('last').val() + '/').replace('69999/', '70000/') == newData.child('end').val() + '/' || (newData.child('last').val() + '/').replace('79999/', '80000/') == newData.child('end').val() + '/' || (newData.child('last').val() + '/').replace('89999/', '90000/') == newData.child('end').val() + '/' || newData.child('last').val() == '99999' && newData.child('end').val() == '100000' || (newData.child('last').val() + '/').replace('099999/', '100000/') == newData.child('end').val() + '/' || (newData.child('last').val() + '/').replace('199999/', '200000/') == newData.child('end').val() + '/' || (newData.child('last').val() + '/').replace('299999/', '300000/') == newData.child('end').val() + '/' || (newData.child('last').val() + '/').replace('399999/', '400000/') == newData.child('end').val() + '/' || (newData.child('last').val() + '/').replace('499999/', '500000/') == newData.child('end').val() + '/' || (newData.child('last').val() + '/').replace('599999/', '600000/') == newData.child('end').val() + '/' || (newData.child('last').val() + '/').replace('699999/', '700000/') == newData.child('end').val() + '/' || (newData.child('last').val() + '/').replace('799999/', '800000/') == newData.child('end').val() + '/' || (newData.child('last').val() + '/').replace('899999/', '900000/') == newData.child('end').val() + '/' || newData.child('last').val() == '999999' && newData.child('end').val() == '1000000' || (newData.child('last').val() + '/').replace('0999999/', '1000000/') == newData.child('end').val() + '/' || (newData.child('last').val() + '/').replace('1999999/', '2000000/') == newData.child('end').val() + '/' || (newData.child('last').val() + '/').replace('2999999/', '3000000/') == newData.child('end').val() + '/' || (newData.child('last').val() + '/').replace('3999999/', '4000000/') == newData.child('end').val() + '/' || (newData.child('last').val() + '/').replace('4999999/', '5000000/') == newData.child('end').val() + '/' || (newData.child('last').val() + '/').replace('5999999/', '6000000/') == newData.child('end').val() + '/' || (newData.child('last').val() + '/').replace('6999999/', '7000000/') == newData.child('end').val() + '/' || (newData.child('last').val() + '/').replace('7999999/', '8000000/') == newData.child('end').val() + '/' || (newData.child('last').val() + '/').replace('8999999/', '9000000/') == newData.child('end').val() + '/' || newData.child('last').val() == '9999999' && newData.child('end').val() == '10000000' || (newData.child('last').val() + '/').replace('09999999/', '10000000/') == newData.child('end').val() + '/' || (newData.child('last').val() + '/').replace('19999999/', '20000000/') == newData.child('end').val() + '/' || (newData.child('last').val() + '/').replace('29999999/', '30000000/') == newData.child('end').val() + '/' || (newData.child('last').val() + '/').replace('39999999/', '40000000/') == newData.child('end').val() + '/' || (newData.child('last').val() + '/').replace('49999999/', '50000000/') == newData.child('end').val() + '/' || (newData.child('last').val() + '/').replace('59999999/', '60000000/') == newData.child('end').val() + '/' || (newData.child('last').val() + '/').replace('69999999/', '70000000/') == newData.child('end').val() + '/' || (newData.child('last').val() + '/').replace('79999999/', '80000000/') == newData.child('end').val() + '/' || (newData.child('last').val() + '/').replace('89999999/', '90000000/') == newData.child('end').val() + '/' || newData.child('last').val() == '99999999' && newData.child('end').val() == '100000000' || (newData.child('last').val() + '/').replace('099999999/', '100000000/') == newData.child('end').val() + '/' || (newData.child('last').val() + '/').replace('199999999/', '200000000/') == newData.child('end').val() + '/' || (newData.child('last').val() + '/').replace('299999999/', '300000000/') == newData.child('end').val() + '/' || (newData.child('last').val() + '/').replace('399999999/', '400000000/') == newData.child('end').val() + '/' || (newData.child('last').val() + '/').replace('499999999/', '500000000/') == newData.child('end').val() + '/' || (newData.child('last').val() + '/').replace('599999999/', '600000000/') == newData.child('end').val() + '/' || (newData.child('last').val() + '/').replace('699999999/', '700000000/') == newData.child('end').val() + '/' || (newData.child('last').val() + '/').replace('799999999/', '800000000/') == newData.child('end').val() + '/' || (newData.child('last').val() + '/').replace('899999999/', '900000000/') == newData.child('end').val() + '/' || newData.child('last').val() == '999999999' && newData.child('end').val() == '1000000000')) : newData.child('end').val() == '0'))",
        "contentID": {
          ".validate": "newData.isString() && newData.val().length <= 800 && !newData.val().contains('/')"
        },
        "position": {
          ".validate": "newData.isString() && newData.val().matches(/^(0|[1-9][0-9]*)$/)"
        },
        "last": {
          ".validate": "newData.isString() && newData.val().matches(/^(0|[1-9][0-9]*)$/)"
        },
        "end": {
          ".validate": "newData.isString() && newData.val().matches(/^(0|[1-9][0-9]*)$/)"
        },
        "$other": {
          ".validate": false
        }
      }
    },
    "serverTime": {
      "$uid": {
        ".read": "auth != null && auth.uid == $uid",
        ".write": "auth != null && auth.uid == $uid",
        "time": {
          ".validate": "newData.isNumber() && newData.val() == now"
        },
        "$other": {
          ".validate": false
        }
      }
    },
    "$other": {
      ".validate": false
    }
  }
}
)rules";

const char* const kDefaultStorageRules = R"rules(rules_version = '2';
service firebase.storage {
  match /b/{bucket}/o {
    // Level files: anyone signed in reads them; only the uploader writes or deletes under their
    // own id, one file at a time of at most 10 MiB.
    // What one player's folder holds in all (50 MiB unless varnhold-server --storage-per-player
    // says otherwise) is the embedded server's own policy: these rules see one file at a time and
    // cannot sum a folder, so a Firebase project needs its own guard for it (a bucket quota, a
    // function that removes the excess).
    match /Levels/{userId}/{allPaths=**} {
      allow read: if request.auth != null;
      allow write: if request.auth != null && request.auth.uid == userId
                   && (request.resource == null || request.resource.size <= 10 * 1024 * 1024);
    }
  }
}
)rules";

}  // namespace vh::backend
